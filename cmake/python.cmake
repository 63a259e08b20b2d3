# Whether the Python module can be built: Debian's Python headers
# (python3-dev) and pybind11 (pybind11-dev).  RMAC_BUILD_PYTHON defaults to ON
# when both are found, with a note when they are not; sanitized builds leave
# it OFF, since an instrumented extension cannot be loaded by the plain
# interpreter.  Decided before the libraries are defined, because the module
# links them and so needs them built as position-independent code.
#
# The interpreter is /usr/bin/python3 unless Python3_EXECUTABLE says
# otherwise: numpy and pandas come from Debian's packages, which only that
# interpreter sees, whatever python3 comes first on PATH.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python the module is built for and tested with")
endif()

set(rmac_python_default OFF)
if(PROJECT_IS_TOP_LEVEL AND NOT RMAC_SANITIZER_FLAG)
  find_package(Python3 3.9 QUIET COMPONENTS Interpreter Development.Module)
  if(Python3_FOUND)
    find_package(pybind11 2.6 CONFIG QUIET)
  endif()
  if(Python3_FOUND AND pybind11_FOUND)
    set(rmac_python_default ON)
  elseif(NOT DEFINED RMAC_BUILD_PYTHON)
    message(NOTICE "pybind11 or the Python headers not found: the Python module is skipped "
                   "(Debian: apt-get install pybind11-dev python3-dev)")
  endif()
endif()
option(RMAC_BUILD_PYTHON "Build the Python module rmacsim (needs pybind11 and the Python headers)"
       ${rmac_python_default})
if(RMAC_BUILD_PYTHON)
  if(RMAC_SANITIZER_FLAG)
    message(FATAL_ERROR "RMAC_BUILD_PYTHON: a sanitized build cannot make a module the plain Python loads")
  endif()
  find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter Development.Module)
  find_package(pybind11 2.6 CONFIG REQUIRED)
  # The libraries the module links must be position-independent; without
  # semantic interposition the compiler still inlines and calls them directly,
  # as in the programs.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  target_compile_options(rmac_flags INTERFACE -fno-semantic-interposition)
endif()
