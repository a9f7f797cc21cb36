# Source lists are written out, so that a missing file fails the configure step. This check
# makes the other way loud too: a source file of a folder that no list names (a new test, a
# new model) fails the configure step instead of being left out of the build without a word.
#   require_listed(GLOB_PATTERN FILE...)   every file matching the pattern is among FILE...
function(require_listed pattern)
  file(GLOB found CONFIGURE_DEPENDS ${pattern})
  set(listed ${ARGN})
  foreach(file ${found})
    if(NOT file IN_LIST listed)
      message(FATAL_ERROR "${file} is in no source list: add it to the list in "
                          "${CMAKE_CURRENT_LIST_FILE}")
    endif()
  endforeach()
endfunction()

# A program or file the build needs, or the configure step fails saying what is missing and
# how to get it.
function(require_file path what)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${what} is missing: ${path}")
  endif()
endfunction()
