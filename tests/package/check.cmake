# Builds the consumer project against quorvell and checks its points against
# the command line's. Run by ctest:
#   cmake -DMODE=install|subdirectory -DSOURCE_DIR=... -DBUILD_DIR=... -DWORK_DIR=...
#         -DFIXED_CLOCK=... -DCXX=... -DCXX_FLAGS=... -P check.cmake
# install: installs BUILD_DIR into a temporary prefix, finds it with
# find_package and runs the installed `quorvell`; subdirectory: builds the
# source tree inside the consumer with add_subdirectory.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(consumer_options -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
if(MODE STREQUAL "install")
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
    list(APPEND consumer_options -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix)
    set(quorvell ${WORK_DIR}/prefix/bin/quorvell)
elseif(MODE STREQUAL "subdirectory")
    list(APPEND consumer_options -DQUORVELL_SOURCE_DIR=${SOURCE_DIR})
    set(quorvell ${WORK_DIR}/consumer/quorvell/quorvell)
else()
    message(FATAL_ERROR "MODE must be install or subdirectory")
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package -B ${WORK_DIR}/consumer ${consumer_options})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer -j2)

# Seeds whose sets hold a 0 and a 1, and one with bit 31 set.
foreach(run_spec "2708534849;1;300" "4028364353;2;500" "20261217;3;400")
    list(GET run_spec 0 seed)
    list(GET run_spec 1 dimension)
    list(GET run_spec 2 count)
    set(printed ${WORK_DIR}/printed-${dimension}.txt)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env LD_PRELOAD=${FIXED_CLOCK} QUORVELL_FIXED_BOOTTIME_MS=${seed}
                ${quorvell} ${dimension} ${count} space-separated
        OUTPUT_FILE ${printed} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "quorvell ${dimension} ${count} failed (${status})")
    endif()
    run(${WORK_DIR}/consumer/consumer ${seed} ${dimension} ${count} ${printed})
endforeach()

# The installed pkg-config file must build the same consumer by hand.
if(MODE STREQUAL "install")
    find_program(PKG_CONFIG pkg-config REQUIRED)
    set(ENV{PKG_CONFIG_PATH} ${WORK_DIR}/prefix/lib/pkgconfig)
    execute_process(COMMAND ${PKG_CONFIG} --cflags --libs quorvell OUTPUT_VARIABLE flags RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "pkg-config does not find quorvell")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
    run(${CXX} ${cxx_flags} ${SOURCE_DIR}/tests/package/consumer.cpp ${flags} -o ${WORK_DIR}/consumer-pkg-config)
    run(${WORK_DIR}/consumer-pkg-config ${seed} ${dimension} ${count} ${printed})
endif()
message(STATUS "consumer (${MODE}) gets the command line's points")
