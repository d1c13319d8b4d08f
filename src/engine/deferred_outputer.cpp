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

void DeferredConvertOutputer::Keep(Handler handler, const TConvertStatus& status) {
  // The counts, texts and times of this moment; the events stay with the item's status.
  auto copy = std::make_shared<TConvertStatus>(status);
  copy->OnStart = copy->OnEnd = copy->OnError = copy->OnMessage = copy->OnProgress = nullptr;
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

}  // namespace velmora
