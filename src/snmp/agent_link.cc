// The sub-agent's link: attach, register, serve, and re-attach after a lost master agent;
// the single-poll serve step with its timer thread, the process mutex and trap records.
#include "agent_link.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "env.h"
#include "rundir.h"

namespace tw::snmp {

int AddTrapBinding(Message* trap, std::string_view oid, uint8_t type, int32_t integer,
                   std::string_view text) {
  if (trap->bindings.size() >= kMaxTrapBindings || text.size() > kMaxValue) return kLinkTrapFull;
  if (type != kTypeInteger && type != kTypeText) return kLinkBadArgument;
  TrapBinding b;
  if (int rc = ParseOid(oid, &b.oid); rc != 0) return rc;
  b.type = type;
  if (type == kTypeInteger)
    b.integer = integer;
  else
    b.text.assign(text);
  trap->bindings.push_back(std::move(b));
  return 0;
}

int SetTrapValue(Message* trap, int32_t value) {
  Oid named;
  if (int rc = ParseOid(kTrapValueOid, &named); rc != 0) return rc;
  bool found = false;
  for (TrapBinding& b : trap->bindings)
    if (b.oid == named) {
      b.type = kTypeInteger;
      b.integer = value;
      b.text.clear();
      found = true;
    }
  return found ? 0 : AddTrapBinding(trap, kTrapValueOid, kTypeInteger, value);
}

AgentLink::AgentLink(AgentLog& log, std::string service, std::string client)
    : log_(log), service_(std::move(service)), client_(std::move(client)) {}

AgentLink::~AgentLink() {
  StopTimer();
  if (checkProcessSem(1) != 0) log_.Line(0, "The process mutex could not be removed\n");
}

void AgentLink::StopTimer() {
  if (!timer_.joinable()) return;
  timerState_->stop = true;
  timer_.join();
  timerState_.reset();
}

bool AgentLink::StartThread(std::thread* out, std::function<void()> body) {
  try {
    *out = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void AgentLink::Lost() {
  pipe_.reset();
  for (Subtree& t : trees_.trees()) t.registered = false;
}

int AgentLink::Attach() {
  int status = 0;
  pipe_ = CSIPC::Attach(service_, client_, &status, &log_, kEndPoint);
  if (pipe_ == nullptr) {
    log_.Line(0, "Quendal OrdexView SNMP Agent is not available.\n");
    return status;
  }
  log_.Line(1, "We are connected!\n");
  for (Subtree& t : trees_.trees()) {
    int rc = SendRegister(t);
    if (rc == kLinkDown) return rc;
  }
  return 0;
}

int AgentLink::Exchange(const Message& request, Message* answer) {
  if (int rc = pipe_->SendMessage(request); rc != 0) {
    if (rc == kLinkBadArgument) return rc;
    Lost();
    return kLinkDown;
  }
  if (pipe_->ReceiveMessage(answer) != 0 || answer->type != kMsgResponse) {
    // The master agent answers every register with a response; anything else means the two
    // ends no longer agree on where they are.
    Lost();
    return kLinkDown;
  }
  return 0;
}

int AgentLink::SendRegister(Subtree& tree) {
  Message m;
  m.type = kMsgRegister;
  m.root = tree.root;
  m.objects = tree.objects;
  Message answer;
  if (int rc = Exchange(m, &answer); rc != 0) return rc;
  tree.registered = answer.status == 0;
  return answer.status;
}

int AgentLink::Register(const std::string& root, const std::vector<ObjectSpec>& rows,
                        ObjectHandler handler) {
  log_.Line(2, "Trying to add the mib, calling AddMib()\n");
  Subtree tree;
  if (int rc = ConvertTable(root, rows, &tree); rc != 0) {
    log_.Line(0, "Mib could not be converted to internal format\n");
    return rc;
  }
  tree.handler = std::move(handler);
  Oid rootOid = tree.root;
  if (int rc = trees_.Add(std::move(tree)); rc != 0) return rc;
  if (!connected()) return 0;
  for (Subtree& t : trees_.trees())
    if (t.root == rootOid) return SendRegister(t);
  return kLinkNotFound;
}

int AgentLink::Unregister(const std::string& root) {
  Oid rootOid;
  if (int rc = ParseOid(root, &rootOid); rc != 0) return rc;
  if (int rc = trees_.Remove(rootOid); rc != 0) return rc;
  if (!connected()) return 0;
  Message m;
  m.type = kMsgUnregister;
  m.root = rootOid;
  Message answer;
  if (int rc = Exchange(m, &answer); rc != 0) return rc;
  return answer.status;
}

int AgentLink::SendTrap(const Message& trap) {
  if (!connected()) return kLinkDown;
  std::string encoded;
  if (trap.type != kMsgTrap || EncodeMessage(trap, &encoded) != 0) return kLinkTrapFull;
  // The log's view of the trap: codes and values separated by "!", texts cut to 60.
  std::string text = std::to_string(trap.generic) + "!" + std::to_string(trap.specific) + "!";
  for (const TrapBinding& b : trap.bindings)
    text += (b.type == kTypeText ? b.text.substr(0, 60) : std::to_string(b.integer)) + "!";
  if (text.size() > 255) text.resize(255);
  log_.Line(1, "Sending SNMP trap: \"%.58s\"\n", text.c_str());
  if (pipe_->SendMessage(trap) != 0) {
    Lost();
    return kLinkDown;
  }
  return 0;
}

int AgentLink::Serve(int timeoutMs, const std::function<bool()>& stop) {
  if (!connected()) {
    log_.Line(1, "Waiting 30 seconds before attempting re-connect\n");
    Env* env = Env::Default();
    int64_t until = env->NowMicros() + kReattachMicros;
    for (int64_t now = env->NowMicros(); now < until; now = env->NowMicros()) {
      if (stop && stop()) return kLinkDown;
      env->SleepMicros(std::min<int64_t>(until - now, 500'000));
    }
    if (int rc = Attach(); rc != 0) return rc == kLinkDown ? kLinkDown : rc;
  }
  int rc = pipe_->Wait(timeoutMs);
  if (rc == kLinkDown) Lost();
  if (rc != 1) return rc;
  return ServeWaiting();
}

int AgentLink::ServePoll() {
  if (!connected()) {
    if (!timer_.joinable()) {
      // The thread only marks the pause: the attach itself stays on the link's thread.
      auto state = std::make_shared<Timer>();
      auto body = [state, env = Env::Default()] {
        const int64_t until = env->NowMicros() + kTimerMicros;
        for (int64_t now = env->NowMicros(); now < until && !state->stop; now = env->NowMicros())
          env->SleepMicros(std::min<int64_t>(until - now, 500'000));
        state->ended = true;
      };
      if (!StartThread(&timer_, std::move(body))) {
        log_.Line(0, "Failed to start timer thread!\n");
        return kLinkDown;
      }
      timerState_ = std::move(state);
      return kLinkDown;
    }
    if (!timerState_->ended) return kLinkDown;
    StopTimer();
    if (int rc = Attach(); rc != 0) return rc;
  }
  // The pipe's poll answers 1 while a client's end is open; whether a request waits is its
  // event's, tested without waiting.
  if (pipe_->Poll() == kLinkDown) {
    Lost();
    return kLinkDown;
  }
  int rc = pipe_->Wait(0);
  if (rc == kLinkDown) {
    Lost();
    return kLinkDown;
  }
  if (rc != 1) return 0;
  return ServeWaiting();
}

int AgentLink::ServeWaiting() {
  Message request;
  const int rc = pipe_->ReceiveMessage(&request);
  if (rc == kLinkDown) {
    Lost();
    return kLinkDown;
  }
  ServeMessage(rc == 0 ? &request : nullptr);
  return connected() ? 1 : kLinkDown;
}

int AgentLink::checkProcessSem(int action) {
  switch (action) {
    case 0: {
      if (mutexFd_ >= 0) return 1;
      if (!tw::valid_object_name(client_)) return kLinkBadArgument;
      for (int attempt = 1;; ++attempt) {
        const std::string dir = tw::run_dir(true);
        if (dir.empty()) return kLinkBadArgument;
        const std::string path = dir + client_ + ".mutex";
        const int fd = tw::lock_owner(path);
        if (fd >= 0) {
          mutexFd_ = fd;
          mutexPath_ = path;
          return 0;
        }
        if (errno == EWOULDBLOCK) return 1;
        // The run directory went between its making and the open: make it again.
        if (errno != ENOENT || attempt == tw::kRunDirAttempts) return kLinkBadArgument;
      }
    }
    case 1: {
      if (mutexFd_ < 0) return 0;
      // The name goes while the lock is held, so that it is never a new holder's. The lock
      // ends with the descriptor whatever close answers.
      const bool removed = ::unlink(mutexPath_.c_str()) == 0 || errno == ENOENT;
      const bool closed = ::close(mutexFd_) == 0;
      mutexFd_ = -1;
      mutexPath_.clear();
      tw::remove_run_dir();
      return removed && closed ? 0 : kLinkBadArgument;
    }
    default:
      log_.Line(0, "Invalid action passed to checkProcessSem");
      return kLinkBadArgument;
  }
}

void AgentLink::ServeMessage(const Message* received) {
  Message answer;
  answer.type = kMsgResponse;
  if (received == nullptr || received->type < kMsgGet || received->type > kMsgSetCommit) {
    answer.status = kGenErr;
  } else {
    const Message& request = *received;
    // The answer carries the identifier and the value buffer as the request left them,
    // whatever its status; a get's value is the handler's.
    answer.oid = request.oid;
    answer.value = request.value;
    size_t index = 0;
    const Subtree* tree = trees_.Find(request.uniqueId, &index);
    if (tree == nullptr || !tree->handler) {
      log_.Line(1, "Could not find unique ID in the MIB\n");
      answer.status = kNoSuchName;
    } else {
      const MibObject& object = tree->objects[index];
      Oid instance;
      if (HasPrefix(request.oid, object.oid))
        for (uint32_t i = object.oid.count; i < request.oid.count; ++i)
          (void)instance.Append(request.oid.c[i]);
      std::string value = request.value;
      // A text arrives as its bytes; the handler reads it up to its first NUL, as the text
      // it is.
      if (object.type == kTypeText && request.type != kMsgSetTest)
        value.resize(std::strlen(value.c_str()));
      int32_t status = tree->handler(request.type, index, object, &instance, &value);
      answer.status = status < 0 ? kGenErr : status;
      if (answer.status == kNoError && (request.type == kMsgGet || request.type == kMsgGetNext)) {
        if (request.type == kMsgGetNext) {
          answer.oid = object.oid;
          if (!answer.oid.Append(instance)) answer.status = kGenErr;
        }
        // A text goes back as long as the text is; every other type as a 32-bit value.
        if (object.type == kTypeText)
          value.resize(std::strlen(value.c_str()));
        else
          value.resize(4);
      }
      answer.value = std::move(value);
    }
  }
  int rc = pipe_->SendMessage(answer);
  if (rc == kLinkBadArgument) {
    // A value too long to carry: the request fails, the link stays.
    answer.status = kGenErr;
    answer.value.clear();
    rc = pipe_->SendMessage(answer);
  }
  if (rc != 0) Lost();
}

}  // namespace tw::snmp
