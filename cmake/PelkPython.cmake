# Finds what the Python module needs for the chosen interpreter
# (-DPython3_EXECUTABLE=...; Debian's is /usr/bin/python3, whose numpy and
# pybind11 come from apt) and where it is installed: PELK_PYTHON_INSTALL_DIR,
# relative to the install prefix, is the folder that interpreter searches
# under that prefix (on Debian lib/python3.X/dist-packages, which is on its
# path for /usr/local and /usr; elsewhere its site-packages).
if(CMAKE_CROSSCOMPILING)
  message(STATUS "Not building the Python module: cross builds have no interpreter of the target")
  set(PELK_BUILD_PYTHON OFF)
  return()
endif()
if(PELK_SANITIZE)
  # A sanitized extension cannot be loaded into a plain interpreter.
  message(STATUS "Not building the Python module: sanitized builds leave it out")
  set(PELK_BUILD_PYTHON OFF)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module NumPy QUIET)
if(NOT Python3_Interpreter_FOUND OR NOT Python3_Development.Module_FOUND)
  pelk_leave_out(PELK_BUILD_PYTHON "the Python module"
    "no Python interpreter with its headers (Debian: python3-dev; -DPython3_EXECUTABLE=/usr/bin/python3 picks Debian's)")
  return()
endif()
if(NOT Python3_NumPy_FOUND)
  pelk_leave_out(PELK_BUILD_PYTHON "the Python module"
    "numpy not found for ${Python3_EXECUTABLE} (Debian: python3-numpy with -DPython3_EXECUTABLE=/usr/bin/python3)")
  return()
endif()
if(NOT pybind11_DIR)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import pybind11; print(pybind11.get_cmake_dir())"
    OUTPUT_VARIABLE pelk_pybind11_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
find_package(pybind11 2.6 CONFIG QUIET HINTS ${pelk_pybind11_dir})
if(NOT pybind11_FOUND)
  pelk_leave_out(PELK_BUILD_PYTHON "the Python module"
    "pybind11 not found for ${Python3_EXECUTABLE} (Debian: pybind11-dev python3-pybind11)")
  return()
endif()
if(NOT PELK_PYTHON_INSTALL_DIR)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c [=[
import os, sys, sysconfig
if sysconfig.get_default_scheme() == "posix_local":
    print("lib/python%d.%d/dist-packages" % sys.version_info[:2])
else:
    print(os.path.relpath(sysconfig.get_path("platlib", vars={"base": "/_", "platbase": "/_"}), "/_"))
]=]
    OUTPUT_VARIABLE pelk_python_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(PELK_PYTHON_INSTALL_DIR ${pelk_python_dir} CACHE STRING
    "Where the pelk package is installed, relative to the install prefix")
endif()
message(STATUS "Python module for ${Python3_EXECUTABLE}, installed into <prefix>/${PELK_PYTHON_INSTALL_DIR}")
