# ThreadSanitizer builds: every program (the tests, the player, the benchmarks) links the hook
# that drops only the lock reports whose every stack has a library's own code on top
# (scripts/sanitizers/LibraryLockReports.cpp). It must be in the program itself: ThreadSanitizer
# finds it there before its own default.

function(quorvane_link_to_every_program directory library)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            target_link_libraries(${target} PRIVATE ${library})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory ${subdirectories})
        quorvane_link_to_every_program(${subdirectory} ${library})
    endforeach()
endfunction()

if(QUORVANE_SANITIZE STREQUAL "thread")
    add_library(quorvane_tsan_library_locks OBJECT ${PROJECT_SOURCE_DIR}/scripts/sanitizers/LibraryLockReports.cpp)
    quorvane_link_to_every_program(${PROJECT_SOURCE_DIR} quorvane_tsan_library_locks)
endif()
