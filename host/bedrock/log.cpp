#include <bedrock/log.h>

#include <map>
#include <mutex>

namespace bedrock::log {

namespace {

/// One mask cell per channel name. Loggers share their channel's cell, so a mask set by name
/// reaches loggers made before and after, and a logger destroyed late (at library unload)
/// only drops its own reference.
class MaskRegistry {
public:
  std::shared_ptr<std::atomic<int>> cell(const std::string& channel) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    auto& cell = m_cells[channel];
    if (!cell) {
      cell = std::make_shared<std::atomic<int>>(default_mask);
    }
    return cell;
  }

private:
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<std::atomic<int>>, std::less<>> m_cells;
};

MaskRegistry& registry() {
  static MaskRegistry instance;
  return instance;
}

} // namespace

void set_channel_mask(const std::string& channel, int mask) {
  detail::channel_mask_cell(channel)->store(mask, std::memory_order_relaxed);
}

int channel_mask(const std::string& channel) {
  return detail::channel_mask_cell(channel)->load(std::memory_order_relaxed);
}

namespace detail {

std::shared_ptr<std::atomic<int>> channel_mask_cell(const std::string& channel) {
  return registry().cell(channel);
}

} // namespace detail

} // namespace bedrock::log
