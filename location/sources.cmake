target_sources(kirvecore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/serverinfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/connectionsetup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/thismachine.cpp
)
# The embedded engine's lock folder: a POSIX matter only.
if(NOT WIN32)
    target_sources(kirvecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/lockfolder-posix.cpp)
endif()
