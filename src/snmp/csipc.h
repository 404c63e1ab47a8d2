// CSIPC: the pipe between the SNMP sub-agent and the master agent. A service listens on a
// Unix-domain socket in the installation's private run directory; a client attaches with a
// handshake of three frames (its name; the first event name, answered by a zero-length frame;
// the second event name, followed by a zero-length frame from the service). A frame is a
// 4-byte little-endian length (at most 2048) and the data; a message is a stream sent in
// frames of at most 2048 bytes and read back frame by frame until it is whole. Every wait is
// bounded: a peer that stays silent or stops reading for the I/O time-out, or hangs up, is a
// lost link (-8), and so is a frame over 2048 bytes (what follows it cannot be trusted to
// start a frame). Only this user's processes may connect (the run directory is private).
//
// A read or write that fails for another reason than a peer gone or silent is logged, by the
// name the object has in the log ("Instigator" unless its owner names it), before it too
// answers -8.
//
// Thread rules: one object is used by one thread at a time.
#ifndef TW_SNMP_CSIPC_H_
#define TW_SNMP_CSIPC_H_

#include <cstdint>
#include <memory>
#include <string>

#include "wire.h"

namespace tw::snmp {

class AgentLog;

// What a loop waits on: something that reports activity.
class Instigator {
 public:
  virtual ~Instigator() = default;
  // 1 on activity, kLinkTimeout when timeoutMs (-1: no limit) passed, kLinkDown when the
  // peer is gone.
  [[nodiscard]] virtual int Wait(int timeoutMs) = 0;
  // 1 on activity, 0 on none, kLinkDown when the peer is gone; never waits.
  [[nodiscard]] virtual int Poll() = 0;
};

class CSIPC : public Instigator {
 public:
  enum Role { kService = 1, kClient = 2, kAccepted = 3 };

  // Listens as service (a name of 1 to 47 characters); null with *status kLinkBadArgument
  // for a bad name, or when another process serves it already.
  static std::unique_ptr<CSIPC> Advertise(const std::string& service, int* status);
  // Attaches to service as client; null with *status kLinkDown when nobody serves it (a name
  // that no service can take included) or the handshake fails, kLinkBadArgument for a
  // service name of 247 characters or more (the whole pipe name 256) or a client name that
  // is empty or of 256 or more. With log, the pipe's unexpected errors (the handshake's too)
  // are logged there under name.
  static std::unique_ptr<CSIPC> Attach(const std::string& service, const std::string& client,
                                       int* status, AgentLog* log = nullptr,
                                       const char* name = nullptr);
  // Service: takes the client that Wait or Poll announced and runs the handshake; null with
  // *status kLinkDown (the client is dropped) or kLinkTimeout when none waits. After the
  // handshake it pauses (one second unless changed) before answering, as the master agent's
  // end always has, so that the client is settled before the first request reaches it.
  std::unique_ptr<CSIPC> Accept(int* status);

  ~CSIPC() override;
  CSIPC(const CSIPC&) = delete;
  CSIPC& operator=(const CSIPC&) = delete;

  // Sends one frame; the byte count, kLinkBadArgument over kMaxFrame, kLinkDown.
  [[nodiscard]] int Send(std::string_view data);
  // Receives one frame into *out; the byte count, or kLinkDown for a lost peer, a frame over
  // kMaxFrame or max (the link cannot find the next frame then), or silence past the time-out.
  [[nodiscard]] int Receive(std::string* out, uint32_t max = kMaxFrame);
  // Sends m as a stream in frames of at most kMaxFrame bytes: 0, kLinkBadArgument when m
  // cannot be encoded (nothing is sent), kLinkDown.
  [[nodiscard]] int SendMessage(const Message& m);
  // Receives the frames of one message until it is whole: 0, kLinkBadArgument for a message
  // that does not decode (its frames read so far are consumed), kLinkDown for a lost link or
  // a message over kMaxMessage.
  [[nodiscard]] int ReceiveMessage(Message* out);

  // Waits on the event of the role: a client waiting (service), bytes waiting (the others).
  int Wait(int timeoutMs) override;
  // The service: 1 when a client waits, else 0. An accepted connection: 1 when bytes wait,
  // else 0. A client: 1 whenever its end is open (bytes waiting or not). kLinkDown for a
  // peer gone.
  int Poll() override;

  Role role() const { return role_; }
  uint32_t id() const { return id_; }
  int fd() const { return fd_; }
  // The client's name as it introduced itself (accepted connections).
  const std::string& peer() const { return peer_; }
  // Where the unexpected errors of this end go (nowhere without a log), and its name there.
  void SetLog(AgentLog* log, std::string name);
  const std::string& name() const { return name_; }

  // The bound of every send, receive and handshake step (5000 ms unless changed); tests
  // shorten it. Process-wide; below 1 restores the default.
  static void SetIoTimeoutMillis(int millis);
  // The pause after an accepted handshake (1000 ms unless changed); below 0 restores it.
  static void SetAcceptPauseMillis(int millis);

 private:
  CSIPC(Role role, int fd);
  [[nodiscard]] bool RecvExact(char* dst, size_t n);
  [[nodiscard]] bool SendAll(const char* src, size_t n);
  [[nodiscard]] int ServiceHandshake();
  [[nodiscard]] int ClientHandshake(const std::string& client);
  // A failed read or write: kLinkDown, logged first unless errno says the peer is gone or
  // silent.
  [[nodiscard]] int Failed();

  Role role_;
  int fd_;
  int lockFd_ = -1;
  uint32_t id_;
  std::string path_;      // service: the socket to remove
  std::string lockPath_;  // service: its owner lock, removed while still held
  std::string peer_;
  AgentLog* log_ = nullptr;
  std::string name_ = "Instigator";
};

}  // namespace tw::snmp

#endif  // TW_SNMP_CSIPC_H_
