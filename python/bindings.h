#pragma once

#include <pybind11/pybind11.h>

#include <quorvell/quorvell.h>

namespace quorvell::python {

// Each adds its functions to the module `quorvell._quorvell`.
void BindGenerate(pybind11::module_& module);
void BindMeasures(pybind11::module_& module);

// The arguments `shape` (a shape's name) and `extent` (the box's edge
// lengths, one per dimension, or None) into `options.shape`: a ValueError or
// TypeError when they name no shape of the dimension.
void ShapeArguments(pybind11::handle shape, pybind11::handle extent, int dimension, GenerateOptions& options);

}  // namespace quorvell::python
