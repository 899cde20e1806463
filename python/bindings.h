#pragma once

#include <pybind11/pybind11.h>

namespace quorvell::python {

// Each adds its functions to the module `quorvell._quorvell`.
void BindGenerate(pybind11::module_& module);
void BindMeasures(pybind11::module_& module);

}  // namespace quorvell::python
