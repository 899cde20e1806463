// The compiled part of the Python package `quorvell`; the package's
// __init__.py re-exports it.
#include "bindings.h"

#include <quorvell/version.h>

PYBIND11_MODULE(_quorvell, module)
{
    // Each docstring begins with its signature in Python's terms; pybind11's
    // own would name C++ types.
    pybind11::options options;
    options.disable_function_signatures();
    module.doc() = "Progressive Poisson-disc point sets as NumPy arrays, reproducible from a seed.";
    module.attr("__version__") = QUORVELL_VERSION_STRING;
    quorvell::python::BindGenerate(module);
    quorvell::python::BindMeasures(module);
}
