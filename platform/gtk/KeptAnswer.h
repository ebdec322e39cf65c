// An answer the engine waits for while the operator is asked (a navigation to allow, a page's
// dialog to close): the engine's signal returns at once and the answer follows from the main
// loop, so no loop of the program's runs inside the engine's callback.
#pragma once

#include <functional>
#include <utility>

namespace platform::gtk {

// Gives the answer exactly once: the first one given, or `unanswered` when the holder goes
// first (the view destroyed, another navigation started), so that the engine is never left
// waiting and never hears twice.
template <class Answer>
class KeptAnswer {
 public:
  using Send = std::function<void(const Answer&)>;

  KeptAnswer() = default;
  KeptAnswer(Send send, Answer unanswered)
      : send_(std::move(send)), unanswered_(std::move(unanswered)) {}
  KeptAnswer(KeptAnswer&& other) noexcept
      : send_(std::exchange(other.send_, nullptr)), unanswered_(std::move(other.unanswered_)) {}
  KeptAnswer& operator=(KeptAnswer&& other) noexcept {
    if (this != &other) {
      GiveUp();
      send_ = std::exchange(other.send_, nullptr);
      unanswered_ = std::move(other.unanswered_);
    }
    return *this;
  }
  KeptAnswer(const KeptAnswer&) = delete;
  KeptAnswer& operator=(const KeptAnswer&) = delete;
  ~KeptAnswer() { GiveUp(); }

  bool Pending() const { return static_cast<bool>(send_); }

  // False when the answer had been given already. The sender may end the holder.
  bool Give(const Answer& answer) {
    if (!send_) return false;
    const Send send = std::exchange(send_, nullptr);
    send(answer);
    return true;
  }

  // Answers `unanswered`, if nothing was given yet.
  void GiveUp() {
    // A copy: the sender may end the holder, and this with it.
    if (send_) Give(Answer(unanswered_));
  }

 private:
  Send send_;
  Answer unanswered_{};
};

}  // namespace platform::gtk
