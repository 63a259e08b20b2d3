# `PROGRAM --version` prints "NAME VERSION" and a newline on standard output,
# nothing on standard error, and exits 0.  Run with cmake -P and PROGRAM (the
# path), NAME, VERSION (the project's).
execute_process(COMMAND ${PROGRAM} --version RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "${NAME} ${VERSION}\n" OR NOT err STREQUAL "")
  message(FATAL_ERROR "${NAME} --version: status ${status}, output '${out}', errors '${err}'; "
                      "expected status 0 and '${NAME} ${VERSION}'")
endif()
