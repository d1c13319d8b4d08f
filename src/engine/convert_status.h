#pragma once

#include <functional>
#include <string>

namespace velmora {

// Milliseconds of a monotonic clock (the system tick count).
double NowTicks();

// The totals, counters, times and messages of the item being converted, with
// five events for the outputers. An unassigned event is skipped.
class TConvertStatus {
 public:
  using Event = std::function<void(TConvertStatus&)>;

  int Total = 0;   // rows expected; -1 when the source cannot count
  int Done = 0;    // rows converted so far
  int Errors = 0;  // rows refused (read, set-value or write errors)
  double StartTick = 0;
  double EndTick = 0;
  std::string Message;    // the stop message (error limit)
  std::string ErrorText;  // the last error report
  std::string SourceDescription;
  std::string DestDescription;

  Event OnStart;
  Event OnEnd;
  Event OnError;
  Event OnMessage;
  Event OnProgress;

  // Done, Errors, Message and ErrorText reset, StartTick = now; fires OnStart.
  void Start();
  // EndTick = now; fires OnEnd.
  void End();
  // When the item ended without errors and Done differs from Total, Total = Done.
  void FixTotal();
  // Milliseconds since Start.
  double Elapsed() const;

  void FireError() { Fire(OnError); }
  void FireMessage() { Fire(OnMessage); }
  void FireProgress() {
    if (OnProgress) OnProgress(*this);
  }

 private:
  void Fire(const Event& event) {
    if (event) event(*this);
  }
};

}  // namespace velmora
