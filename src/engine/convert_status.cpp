#include "engine/convert_status.h"

#include <chrono>

namespace velmora {

double NowTicks() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void TConvertStatus::Start() {
  Done = 0;
  Errors = 0;
  Message.clear();
  ErrorText.clear();
  StartTick = NowTicks();
  Fire(OnStart);
}

void TConvertStatus::End() {
  EndTick = NowTicks();
  Fire(OnEnd);
}

void TConvertStatus::FixTotal() {
  if (Done != Total && Errors == 0) Total = Done;
}

double TConvertStatus::Elapsed() const { return NowTicks() - StartTick; }

}  // namespace velmora
