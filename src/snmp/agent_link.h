// The sub-agent's end of the link to the master agent (the "IESA" end point): attaches as a
// client of the master agent's service, registers MIB sub-trees and serves the requests that
// arrive for them. A lost link is noticed on every send, receive and wait; the next serve
// step then pauses for the re-attach wait (through the platform clock) and attaches again,
// registering every sub-tree anew. The link also offers what a sub-agent's loop may use
// instead: a serve step that never waits, a process mutex, and trap records.
//
// Thread rules: one thread uses a link (the single-poll step's timer thread only sleeps).
#ifndef TW_SNMP_AGENT_LINK_H_
#define TW_SNMP_AGENT_LINK_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent_log.h"
#include "csipc.h"
#include "subtree.h"

namespace tw::snmp {

inline constexpr const char* kMasterService = "esaMainProxy";
inline constexpr const char* kSubAgentName = "esaSubAgent";

// The binding that carries a trap's integer value.
inline constexpr const char* kTrapValueOid = "1.3.6.1.4.1.818181.72.3.6";

// Adds a binding (identifier as dotted text, kTypeInteger with integer or kTypeText with
// text) to a trap record. kLinkTrapFull when the record holds kMaxTrapBindings already or the
// text is longer than kMaxValue, kLinkBadArgument for another type, the identifier's parse
// status; the record is unchanged on failure.
[[nodiscard]] int AddTrapBinding(Message* trap, std::string_view oid, uint8_t type, int32_t integer,
                                 std::string_view text = {});
// Gives the trap its integer value: every binding named kTrapValueOid receives it (as an
// integer), and a record without one gets it added (kLinkTrapFull when full).
[[nodiscard]] int SetTrapValue(Message* trap, int32_t value);

class AgentLink {
 public:
  explicit AgentLink(AgentLog& log, std::string service = kMasterService,
                     std::string client = kSubAgentName);
  // Ends the timer thread of the single-poll step, if one sleeps, and releases the process
  // mutex.
  virtual ~AgentLink();
  AgentLink(const AgentLink&) = delete;
  AgentLink& operator=(const AgentLink&) = delete;

  // Attaches and registers again every sub-tree kept; kLinkDown when the master agent is
  // absent.
  [[nodiscard]] int Attach();
  // Converts rows under root, keeps the sub-tree and, when attached, registers it and
  // answers the master agent's status (0 registered); a link status on failure.
  [[nodiscard]] int Register(const std::string& root, const std::vector<ObjectSpec>& rows,
                             ObjectHandler handler);
  // Tells the master agent (when attached) and forgets the sub-tree; kLinkNotFound when
  // none has that root.
  [[nodiscard]] int Unregister(const std::string& root);
  // Waits at most timeoutMs for one request and serves it: 1 served, kLinkTimeout, or
  // kLinkDown. While not attached, first waits the re-attach pause (ended early when stop
  // answers true) and attaches.
  [[nodiscard]] int Serve(int timeoutMs, const std::function<bool()>& stop = {});
  // The serve step that never waits: while attached, serves the request that waits (1) or
  // answers 0 when none does. While not attached it answers kLinkDown and attaches only once a
  // timer thread, started by the first such step, has slept kTimerMicros (through the platform
  // clock) and ended; the attach's status when that fails. When the thread cannot be started
  // it says so and answers kLinkDown (the next step tries again).
  [[nodiscard]] int ServePoll();
  // Sends a trap record while attached.
  [[nodiscard]] int SendTrap(const Message& trap);

  // The process mutex named after the link's client, held in the installation's run
  // directory. Action 0 takes it: 0 when it was free (the link now holds it until action 1
  // or its end, and so does no other process), 1 when another process (or this link) holds
  // it; a holder's death frees it. Action 1 releases it: 0, or kLinkBadArgument when its
  // file could not be removed or closed (it is released all the same). Any other action is
  // logged and refused with kLinkBadArgument, as is a mutex that cannot be made.
  [[nodiscard]] int checkProcessSem(int action);

  bool connected() const { return pipe_ != nullptr; }

  // The link's name in the log: its pipe's unexpected errors are logged under it.
  static constexpr const char* kEndPoint = "IESA";
  static constexpr int64_t kReattachMicros = 30'000'000;
  static constexpr int64_t kTimerMicros = 10'000'000;

 protected:
  // Starts body on a new thread into *out; false when no thread can be started. Tests
  // replace it to refuse.
  virtual bool StartThread(std::thread* out, std::function<void()> body);

 private:
  // What the timer thread shares with the link: its end, and the link's request to end early.
  struct Timer {
    std::atomic<bool> ended{false};
    std::atomic<bool> stop{false};
  };

  // Receives and serves the request that the pipe announced.
  [[nodiscard]] int ServeWaiting();
  void StopTimer();
  [[nodiscard]] int SendRegister(Subtree& tree);
  [[nodiscard]] int Exchange(const Message& request, Message* answer);
  void Lost();
  // Serves one request (null: one that did not decode, answered as a general error).
  void ServeMessage(const Message* received);

  AgentLog& log_;
  std::string service_;
  std::string client_;
  std::unique_ptr<CSIPC> pipe_;
  SubtreeList trees_;
  std::shared_ptr<Timer> timerState_;
  std::thread timer_;
  int mutexFd_ = -1;
  std::string mutexPath_;
};

}  // namespace tw::snmp

#endif  // TW_SNMP_AGENT_LINK_H_
