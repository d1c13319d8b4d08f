#pragma once

// DeferredConvertOutputer: the outputer of an item that runs beside others. It
// keeps the item's report lines and status events in the calling thread's
// DeferredLog (with the status as it was at each event), so that they reach the
// run's outputer in item order, when the item's turn comes. Of the progress events
// only the latest is kept (taken at most every kProgressMs), for the item whose
// lines are written as it runs.

#include "engine/outputers.h"

namespace velmora {

class DeferredConvertOutputer : public TConvertOutputer {
 public:
  // `target` (not owned) receives everything when the lines are replayed.
  explicit DeferredConvertOutputer(TConvertOutputer& target) : target_(target) {}

  void Output(const std::string& text) override;
  void HandleError(TConvertStatus& status) override;
  void HandleMessage(TConvertStatus& status) override;
  void HandleStart(TConvertStatus& status) override;
  void HandleEnd(TConvertStatus& status) override;
  void HandleProgress(TConvertStatus& status) override;

  static constexpr double kProgressMs = 100;

 private:
  using Handler = void (TConvertOutputer::*)(TConvertStatus&);
  void Keep(Handler handler, const TConvertStatus& status);

  TConvertOutputer& target_;
  double lastProgress_ = 0;
};

}  // namespace velmora
