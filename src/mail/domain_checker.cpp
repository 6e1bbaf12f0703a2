/*
 * Looks up e-mail domains on one background thread that drives many c-ares queries through poll.
 * Callers add names to a list under the mutex and write to an eventfd; the thread takes the list,
 * maps each spelling to a lookup name, starts queries up to the limit, hands settled results to
 * the listener and sleeps until something happens. Answers arrive as c-ares callbacks on that same
 * thread, so the look-up state needs no lock. The mutex guards what both sides touch: the asked
 * domains, the kept results and the stop flag.
 */
#include "mail/domain_checker.hpp"

#include "mail/domain_names.hpp"

#include <ares.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/nameser.h>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <system_error>
#include <utility>

namespace tovrello::mail {

namespace {

using Clock = std::chrono::steady_clock;

// Only Windows needs the library set up, but every platform is asked to.
void init_ares_once() {
  // The static local makes the call happen once per process, even when several checkers start at
  // the same moment.
  static const int status = ares_library_init(ARES_LIB_INIT_ALL);
  (void)status;
}

enum class Stage { mx, a, aaaa };

// The DNS says nothing about mail for a name that exists without MX
// records; mail then goes to its own address, if it has one.
std::optional<Stage> next_stage(Stage stage) {
  switch (stage) {
    case Stage::mx:
      return Stage::a;
    case Stage::a:
      return Stage::aaaa;
    case Stage::aaaa:
      break;
  }
  return std::nullopt;
}

int query_type(Stage stage) {
  switch (stage) {
    case Stage::mx:
      return ns_t_mx;
    case Stage::a:
      return ns_t_a;
    case Stage::aaaa:
      break;
  }
  return ns_t_aaaa;
}

// What an answer of `status` with records `answer` found: ARES_SUCCESS
// when the stage's records are there, ARES_ENODATA when there are none, or
// the failure.
int records_found(Stage stage, int status, const unsigned char* answer, int length) {
  if (status != ARES_SUCCESS) return status;
  switch (stage) {
    case Stage::mx: {
      ares_mx_reply* records = nullptr;
      status = ares_parse_mx_reply(answer, length, &records);
      // An answer can parse and still hold no MX; as ARES_ENODATA it sends the look-up on to the A
      // stage.
      if (status == ARES_SUCCESS && !records) status = ARES_ENODATA;
      ares_free_data(records);
      return status;
    }
    case Stage::a: {
      // One slot is enough, since only the presence of an address matters.
      ares_addrttl addresses[1];
      int count = 1;
      status = ares_parse_a_reply(answer, length, nullptr, addresses, &count);
      return status == ARES_SUCCESS && count == 0 ? ARES_ENODATA : status;
    }
    case Stage::aaaa:
      break;
  }
  ares_addr6ttl addresses[1];
  int count = 1;
  status = ares_parse_aaaa_reply(answer, length, nullptr, addresses, &count);
  return status == ARES_SUCCESS && count == 0 ? ARES_ENODATA : status;
}

// A null MX ("0 .", a single record whose exchange is the root) says that
// the domain takes no mail.
bool only_null_mx(const unsigned char* answer, int length) {
  ares_mx_reply* records = nullptr;
  if (ares_parse_mx_reply(answer, length, &records) != ARES_SUCCESS) return false;
  // An empty list would count as a null MX too, but verdict asks only after records_found has seen
  // a record.
  bool null_only = true;
  for (auto* record = records; record; record = record->next)
    if (record->host && record->host[0] != '\0') null_only = false;
  ares_free_data(records);
  return null_only;
}

}  // namespace

// The look-ups under way, on the checker's thread only.
class DomainChecker::Lookups {
 public:
  explicit Lookups(DomainChecker& checker) : checker_(checker) {
    init_ares_once();
    ares_options options{};
    // Two tries: the second waits twice as long, so a query ends within
    // the time limit even unanswered.
    options.timeout = std::max(1, static_cast<int>(checker.limits_.time_limit.count() / 3));
    // With the default 8 s, 8000 / 3 gives a first try of 2666 ms and a second of 5332 ms. This
    // bounds one query; Lookup::deadline bounds all the stages together.
    options.tries = 2;
    options.sock_state_cb = &Lookups::socket_changed;
    options.sock_state_cb_data = this;
    // A failure here is kept, not thrown: start_waiting then settles each name as not checked.
    channel_status_ =
        ares_init_options(&channel_, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB);
  }

  ~Lookups() {
    // ares_destroy calls back for each pending query. With stopping_ set, answered just erases the
    // look-up instead of starting another query on a channel being destroyed.
    stopping_ = true;
    if (channel_status_ == ARES_SUCCESS) ares_destroy(channel_);
  }

  Lookups(const Lookups&) = delete;
  Lookups& operator=(const Lookups&) = delete;

  void ask(const std::string& domain) {
    const auto name = lookup_name(domain);
    if (!name) return settled_.push_back({domain, DomainStatus::does_not_exist});
    if (const auto known = checker_.stored(*name)) return settled_.push_back({domain, *known});
    // "Example.com" and "example.com." share the name "example.com": the first makes the entry and
    // queues the name, the second only joins its askers. The entry stays until settle, so a name
    // queued or in flight is not queued twice.
    auto [askers, added] = askers_.try_emplace(*name);
    if (std::find(askers->second.begin(), askers->second.end(), domain) == askers->second.end())
      askers->second.push_back(domain);
    if (added) waiting_.push_back(*name);
  }

  void start_waiting() {
    while (active_.size() < checker_.limits_.in_flight && !waiting_.empty()) {
      const auto id = next_id_++;
      auto& lookup = active_[id];
      // The time limit starts here, so time spent in the queue does not count against it.
      lookup = {this, id, std::move(waiting_.front()), Stage::mx, Clock::now() + checker_.limits_.time_limit};
      waiting_.pop_front();
      if (channel_status_ != ARES_SUCCESS) {
        settle(lookup, DomainStatus::not_checked);
        active_.erase(id);
      } else {
        // c-ares may call back before ares_query returns, and answered may then erase the look-up,
        // so the reference must not be used after this call.
        query(lookup);
      }
    }
  }

  // A look-up past its time limit is not checked; its query still holds its
  // place until c-ares gives it up, so the bound on queries in flight holds.
  void settle_late() {
    const auto now = Clock::now();
    // settle leaves active_ unchanged, which keeps this iteration valid; answered erases the entry
    // later.
    for (auto& [id, lookup] : active_)
      if (!lookup.settled && lookup.deadline <= now) settle(lookup, DomainStatus::not_checked);
  }

  std::vector<Result> take_settled() { return std::exchange(settled_, {}); }

  // Waits for an answer, a query's or look-up's time-out, or `wake_fd`, and
  // handles what came.
  void wait(int wake_fd) {
    // The poll set is a copy because callbacks run by ares_process_fd may change sockets_ during
    // the loop below. Index 0 is the wake-up descriptor.
    std::vector<pollfd> polled{{wake_fd, POLLIN, 0}};
    for (const auto& [fd, events] : sockets_) polled.push_back({fd, events, 0});
    if (poll(polled.data(), polled.size(), poll_timeout_ms()) < 0 && errno != EINTR) return;
    if (polled[0].revents & POLLIN) {
      // Reading resets the eventfd's counter, so several wakes are handled at once; left unread,
      // it would make every later poll return immediately.
      std::uint64_t count = 0;
      (void)!read(wake_fd, &count, sizeof count);
    }
    for (std::size_t i = 1; i < polled.size(); ++i) {
      const auto ready = polled[i].revents;
      if (ready == 0) continue;
      // Errors and hang-ups count as readable, so that c-ares reads the socket and learns of the
      // failure.
      const bool readable = ready & (POLLIN | POLLERR | POLLHUP);
      ares_process_fd(channel_, readable ? polled[i].fd : ARES_SOCKET_BAD,
                      ready & POLLOUT ? polled[i].fd : ARES_SOCKET_BAD);
    }
    // Queries whose time is up.
    if (channel_status_ == ARES_SUCCESS) ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  }

 private:
  // One name's way through the stages. Its address is the callback argument of its query, so it
  // must stay in active_ until that query has called back, even when settled is already true.
  struct Lookup {
    Lookups* owner = nullptr;
    std::uint64_t id = 0;
    std::string name;
    Stage stage = Stage::mx;
    Clock::time_point deadline;
    bool settled = false;
  };

  static void socket_changed(void* data, ares_socket_t fd, int readable, int writable) {
    auto& sockets = static_cast<Lookups*>(data)->sockets_;
    if (!readable && !writable) sockets.erase(fd);
    else sockets[fd] = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
  }

  static void answered(void* data, int status, int, unsigned char* answer, int length) {
    auto* lookup = static_cast<Lookup*>(data);
    lookup->owner->answered(*lookup, status, answer, length);
  }

  void query(Lookup& lookup) {
    ares_query(channel_, lookup.name.c_str(), ns_c_in, query_type(lookup.stage), &answered, &lookup);
  }

  // Moves a look-up on by one answer. A domain with an A record but no MX gives ARES_ENODATA at
  // mx, is queried again at a, and settles as deliverable. For a look-up that is already settled,
  // the answer only frees its place.
  void answered(Lookup& lookup, int status, const unsigned char* answer, int length) {
    if (!stopping_ && !lookup.settled) {
      const int found = records_found(lookup.stage, status, answer, length);
      const auto next = next_stage(lookup.stage);
      if (found == ARES_ENODATA && next) {
        lookup.stage = *next;
        return query(lookup);
      }
      settle(lookup, verdict(lookup.stage, found, answer, length));
    }
    active_.erase(lookup.id);
  }

  static DomainStatus verdict(Stage stage, int found, const unsigned char* answer, int length) {
    // ARES_ENODATA gets here only from the AAAA stage, after MX and A were empty too;
    // ARES_ENOTFOUND ends the look-up at whichever stage it comes.
    switch (found) {
      case ARES_SUCCESS:
        return stage == Stage::mx && only_null_mx(answer, length) ? DomainStatus::no_mail_server
                                                                  : DomainStatus::deliverable;
      case ARES_ENODATA:
        return DomainStatus::no_mail_server;
      case ARES_ENOTFOUND:
        return DomainStatus::does_not_exist;
      default:
        return DomainStatus::not_checked;
    }
  }

  // Must run once per look-up: it removes the askers entry, and mapped() needs that entry to
  // exist. The status is stored before the results are queued, so result() already knows it when
  // the listener is called.
  void settle(Lookup& lookup, DomainStatus status) {
    lookup.settled = true;
    checker_.store(lookup.name, status);
    auto askers = askers_.extract(lookup.name);
    for (auto& domain : askers.mapped()) settled_.push_back({std::move(domain), status});
  }

  // Takes the earliest of the open deadlines and c-ares's own next time-out, or -1 to sleep until
  // woken. Settled look-ups are left out, as their past deadlines would turn the wait into a busy
  // loop.
  int poll_timeout_ms() {
    std::optional<Clock::time_point> next;
    for (const auto& [id, lookup] : active_)
      if (!lookup.settled && (!next || lookup.deadline < *next)) next = lookup.deadline;
    timeval wait{};
    if (channel_status_ == ARES_SUCCESS && ares_timeout(channel_, nullptr, &wait)) {
      const auto query_due = Clock::now() + std::chrono::seconds(wait.tv_sec) + std::chrono::microseconds(wait.tv_usec);
      if (!next || query_due < *next) next = query_due;
    }
    if (!next) return -1;
    // Rounded up, so 0.4 ms left waits 1 ms; rounding down to 0 would spin until the time came.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
  }

  DomainChecker& checker_;
  ares_channel channel_ = nullptr;
  int channel_status_ = ARES_ENOTINITIALIZED;
  bool stopping_ = false;
  std::map<ares_socket_t, short> sockets_;                            // what c-ares waits for on each
  std::deque<std::string> waiting_;                                   // lookup names, in the order asked
  std::unordered_map<std::string, std::vector<std::string>> askers_;  // lookup name -> spellings waiting for it
  std::map<std::uint64_t, Lookup> active_;                            // stable addresses: c-ares holds pointers to them
  std::uint64_t next_id_ = 0;
  std::vector<Result> settled_;
};

DomainChecker::DomainChecker(Listener listener, CheckLimits limits)
    : listener_(std::move(listener)), limits_(limits), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_fd_ < 0) throw std::system_error(errno, std::generic_category(), "the e-mail domain check cannot start");
  thread_ = std::thread([this] { run(); });
}

DomainChecker::~DomainChecker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The flag is set before the wake, so the woken thread sees it. The eventfd is closed after the
  // join because the thread polls it until then. The listener must not destroy the checker, as a
  // thread cannot join itself.
  wake();
  thread_.join();
  close(wake_fd_);
}

void DomainChecker::check(std::vector<std::string> domains) {
  {
    std::lock_guard lock(mutex_);
    asked_.insert(asked_.end(), std::make_move_iterator(domains.begin()), std::make_move_iterator(domains.end()));
  }
  wake();
}

std::optional<DomainStatus> DomainChecker::result(std::string_view domain) const {
  const auto name = lookup_name(domain);
  // Such a name needs no look-up, so this answer comes even if the domain was never asked for.
  if (!name) return DomainStatus::does_not_exist;
  return stored(*name);
}

void DomainChecker::wake() const {
  // The counter stays set until it is read, so a wake sent between run's look at asked_ and its
  // poll is not lost.
  const std::uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

std::optional<DomainStatus> DomainChecker::stored(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto found = results_.find(name);
  if (found == results_.end()) return std::nullopt;
  return found->second;
}

void DomainChecker::store(const std::string& name, DomainStatus status) {
  std::lock_guard lock(mutex_);
  // emplace keeps the first status for a name. not_checked is kept like the others, so ask does
  // not query that name again.
  results_.emplace(name, status);
}

void DomainChecker::run() {
  Lookups lookups(*this);
  for (;;) {
    std::vector<std::string> asked;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      asked.swap(asked_);
    }
    for (const auto& domain : asked) lookups.ask(domain);
    lookups.start_waiting();
    lookups.settle_late();
    // The mutex is not held here, so the listener may call check or result. Answers handled in
    // wait are delivered on the next round, after start_waiting has refilled the places they
    // freed.
    if (auto settled = lookups.take_settled(); !settled.empty()) listener_(std::move(settled));
    lookups.wait(wake_fd_);
  }
}

}  // namespace tovrello::mail
