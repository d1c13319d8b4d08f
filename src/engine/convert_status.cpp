#include "engine/convert_status.h"

#include <chrono>

namespace velmora {

double NowTicks() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void TConvertStatus::Reset() {
  Done = 0;
  Errors = 0;
  Unconfirmed = 0;
  DataErrors = 0;
  Message.clear();
  ErrorText.clear();
}

void TConvertStatus::Start() {
  Reset();
  StartTick = NowTicks();
  Fire(OnStart);
}

std::string TConvertStatus::ProblemsText() const {
  std::string text;
  if (DataErrors > 0) text += "  " + std::to_string(DataErrors) + " values could not be read.";
  if (Unconfirmed > 0) text += "  " + std::to_string(Unconfirmed) + " rows not confirmed by the server.";
  return text;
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
