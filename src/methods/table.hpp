#pragma once

#include "../lib/classes.hpp"

namespace tsl {

// The method records of a class, in namespace order, ending with an empty
// record.
PyMethodDef* method_table(ClassId c);

}  // namespace tsl
