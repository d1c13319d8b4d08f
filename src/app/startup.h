#pragma once

namespace velmora {

// The work done once before the application object exists: the logger
// registry with the debug log, "config.ini", and the classes that the class
// registry must know from the start. Safe to call more than once.
void RunStaticStartup();

// Registers the start-up classes (data-access provider and DBF-specific
// classes) in the class registry.
void RegisterStartupClasses();

}  // namespace velmora
