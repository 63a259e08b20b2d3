# Builds the consumer project and runs its two programs.  Run with cmake -P and
#   MODE          installed: install the rmacsim build below WORK_DIR and use
#                 find_package; system: find_package on what is installed
#                 (the Debian package); subdirectory, fetchcontent: take
#                 RMACSIM_SOURCE through add_subdirectory or FetchContent, and
#                 check that it installs nothing of its own
#   BUILD_DIR (the rmacsim build), RMACSIM_SOURCE (its source tree),
#   SOURCE_DIR (this directory), WORK_DIR, GENERATOR, CXX_COMPILER,
#   LINKER_FLAGS (the sanitizer's, or empty), VERSION (rmacsim's).
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect program expected)
  run(${WORK_DIR}/build/${program})
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${program} printed '${out}', expected '${expected}'")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
if(MODE STREQUAL "installed")
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/install)
  run(${configure} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${WORK_DIR}/install)
elseif(MODE STREQUAL "system")
  run(${configure} -DCMAKE_BUILD_TYPE=Release)
else()
  # No build type: rmacsim must not impose its own on the parent.
  if(MODE STREQUAL "fetchcontent")
    set(fetch ON)
  endif()
  run(${configure} -DRMACSIM_SOURCE_DIR=${RMACSIM_SOURCE} -DRMACSIM_FETCH=${fetch})
endif()
set(targets util_consumer core_consumer)
if(MODE MATCHES "installed|system")
  list(APPEND targets headers_alone)
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build --target ${targets})
expect(util_consumer "${VERSION} 0.03649694547 30 draw-in-range\n")
expect(core_consumer "0.0207768247 0.7714435353 0.0012376 0.02094937235 2000\n")

if(MODE MATCHES "subdirectory|fetchcontent")
  run(${CMAKE_COMMAND} --install ${WORK_DIR}/build --prefix ${WORK_DIR}/install)
  file(GLOB_RECURSE installed ${WORK_DIR}/install/*)
  if(installed)
    message(FATAL_ERROR "rmacsim installed files inside another project: ${installed}")
  endif()
endif()
