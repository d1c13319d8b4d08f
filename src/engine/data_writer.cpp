#include "engine/data_writer.h"

namespace velmora {

std::string TDataWriter::WriterInfo() const {
  return "DataWriter class " + ClassName() + "\r\n" + " Desc: " + Description();
}

}  // namespace velmora
