# Installs the build below WORK_DIR with `cmake --install --prefix` and imports
# the module from there, in a directory outside the build tree, with only the
# installed package directory on the Python path.  Run with cmake -P and
#   BUILD_DIR (the build), WORK_DIR, PYTHON (the interpreter), PACKAGE_DIR (the
#   install directory of the module below the prefix), VERSION.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/install
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
set(script "
import sys, rmacsim
assert rmacsim.__file__.startswith(sys.argv[1]), rmacsim.__file__
assert rmacsim.__version__ == sys.argv[2], rmacsim.__version__
grid = rmacsim.sweep(users=10, request_slots=20, data_slots=8, time=0.5)
assert repr(grid['loss_exact'].iloc[0]) == '0.02077682469503897', grid
")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONPATH
                  PYTHONPATH=${WORK_DIR}/install/${PACKAGE_DIR} PYTHONDONTWRITEBYTECODE=1
                  ${PYTHON} -c "${script}" ${WORK_DIR}/install/${PACKAGE_DIR}/rmacsim ${VERSION}
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed module does not work: ${err}")
endif()
