#include "engine/deferred_outputer.h"

#include <memory>

#include "log/deferred_log.h"

namespace velmora {

void DeferredConvertOutputer::Output(const std::string& text) {
  DeferredLog* deferred = DeferredLog::Current();
  if (deferred == nullptr) {
    target_.Output(text);
    return;
  }
  deferred->Add([this, text] { target_.Output(text); });
}

namespace {

// The counts, texts and times of this moment; the events stay with the item's status.
std::shared_ptr<TConvertStatus> Snapshot(const TConvertStatus& status) {
  auto copy = std::make_shared<TConvertStatus>(status);
  copy->OnStart = copy->OnEnd = copy->OnError = copy->OnMessage = copy->OnProgress = nullptr;
  return copy;
}

}  // namespace

void DeferredConvertOutputer::Keep(Handler handler, const TConvertStatus& status) {
  auto copy = Snapshot(status);
  const double elapsed = status.Elapsed();
  DeferredLog* deferred = DeferredLog::Current();
  auto replay = [this, handler, copy, elapsed] {
    // Elapsed() counts from StartTick to now: it gives the item's own time when replayed.
    copy->StartTick = NowTicks() - elapsed;
    (target_.*handler)(*copy);
  };
  if (deferred == nullptr) {
    replay();
  } else {
    deferred->Add(std::move(replay));
  }
}

void DeferredConvertOutputer::HandleError(TConvertStatus& status) { Keep(&TConvertOutputer::HandleError, status); }
void DeferredConvertOutputer::HandleMessage(TConvertStatus& status) { Keep(&TConvertOutputer::HandleMessage, status); }
void DeferredConvertOutputer::HandleStart(TConvertStatus& status) { Keep(&TConvertOutputer::HandleStart, status); }
void DeferredConvertOutputer::HandleEnd(TConvertStatus& status) { Keep(&TConvertOutputer::HandleEnd, status); }

void DeferredConvertOutputer::HandleProgress(TConvertStatus& status) {
  DeferredLog* deferred = DeferredLog::Current();
  if (deferred == nullptr) {
    target_.HandleProgress(status);
    return;
  }
  const double now = NowTicks();
  if (now - lastProgress_ < kProgressMs && status.Done != status.Total) return;
  lastProgress_ = now;
  auto copy = Snapshot(status);
  const double elapsed = status.Elapsed();
  deferred->SetProgress([this, copy, elapsed] {
    copy->StartTick = NowTicks() - elapsed;
    target_.HandleProgress(*copy);
  });
}

}  // namespace velmora
