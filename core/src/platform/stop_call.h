#pragma once

#include <functional>
#include <mutex>

namespace core::platform {

// What a stop request does: the call when there is one, else the request is kept until a
// call is set. The call runs under the lock, so once `set` returns the call before it is not
// running any more; a call must therefore never set one itself.
class StopCall {
  public:
    void request();
    // Runs `call` once at once when a request was kept.
    void set(std::function<void()> call);

    bool requested() const;
    // A request came that no call has handled.
    bool kept() const;

  private:
    mutable std::mutex mutex_;
    std::function<void()> call_;
    bool requested_ = false;
    bool kept_ = false;
};

}  // namespace core::platform
