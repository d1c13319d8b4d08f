#include "platform/process_values.h"

#include <atomic>

namespace velmora {

namespace {
std::atomic<bool> g_windowMode{false};
std::atomic<int> g_progressStepCap{1000};
std::atomic<bool> g_dateTimeAsIsoText{false};
}  // namespace

bool WindowMode() { return g_windowMode.load(); }
void SetWindowMode(bool windowMode) { g_windowMode.store(windowMode); }
int ProgressStepCap() { return g_progressStepCap.load(); }
void SetProgressStepCap(int cap) { g_progressStepCap.store(cap); }
bool DateTimeAsIsoText() { return g_dateTimeAsIsoText.load(); }
void SetDateTimeAsIsoText(bool value) { g_dateTimeAsIsoText.store(value); }

}  // namespace velmora
