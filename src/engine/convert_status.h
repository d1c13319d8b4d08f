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
  // Rows sent to a destination that was lost before it confirmed them: it may or
  // may not hold them. Counted apart from Done and Errors.
  int Unconfirmed = 0;
  // Values the source holds but could not read (stored as null, or their rows
  // refused and counted in Errors as well).
  int DataErrors = 0;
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

  // Done, Errors, Unconfirmed, DataErrors, Message and ErrorText reset,
  // StartTick = now; fires OnStart.
  void Start();
  // The counters of a new item, before anything of it runs (no event).
  void Reset();
  // What went wrong besides refused rows, for the end-of-item lines:
  // "3 values could not be read." and "12 rows not confirmed by the server.",
  // each after two blanks; empty when nothing did.
  std::string ProblemsText() const;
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
