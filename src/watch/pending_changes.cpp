#include "watch/pending_changes.h"

#include <algorithm>

namespace relay::us_container::detail {

void PendingChanges::note(const std::string& name, bool writing, Clock::time_point now) {
  Pending& pending = m_pending[name];
  pending.due = now + m_settle;
  pending.writing = writing;
}

void PendingChanges::retry(const std::string& name, Clock::time_point due) {
  Pending& pending = m_pending[name];
  pending.due = std::max(pending.due, due);
  pending.writing = false;
}

std::vector<std::string> PendingChanges::takeDue(Clock::time_point now) {
  std::vector<std::string> due;
  for (auto entry = m_pending.begin(); entry != m_pending.end();) {
    if (!entry->second.writing && entry->second.due <= now) {
      due.push_back(entry->first);
      entry = m_pending.erase(entry);
    } else {
      ++entry;
    }
  }
  return due;
}

std::optional<PendingChanges::Clock::time_point> PendingChanges::nextDue() const {
  std::optional<Clock::time_point> next;
  for (const auto& [name, pending] : m_pending) {
    if (!pending.writing && (!next || pending.due < *next)) {
      next = pending.due;
    }
  }
  return next;
}

} // namespace relay::us_container::detail
