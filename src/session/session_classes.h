#pragma once

namespace velmora {

// Registers in the class registry every class that the session object
// factory creates by name (sessions, option groups, controllers and packages
// of the product). Safe to call more than once. The product's session factory
// calls it when it is constructed.
void RegisterSessionClasses();

}  // namespace velmora
