#pragma once

// File-dialog filters are kept in the form "Text (*.a)|*.a|Other (*.b)|*.b"
// (description, pattern, description, pattern, ...). Qt's file dialogs take
// "Text (*.a);;Other (*.b)".

#include <QString>
#include <string>

namespace velmora {

// The Qt form of a filter; a description without "(pattern)" gets the
// pattern appended in parentheses; "All files (*)" is added at the end.
QString QtFileFilter(const std::string& filter);

}  // namespace velmora
