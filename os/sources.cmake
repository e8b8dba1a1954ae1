# The platform's side of each interface in os/: a file of its own per platform, picked here.
if(WIN32)
    set(KIRVE_PLATFORM win32)
else()
    set(KIRVE_PLATFORM posix)
endif()

target_sources(kirvecore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/stopsignals.cpp
)
foreach(interface address console library programfolder stopsignals textfile threads)
    target_sources(kirvecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${interface}-${KIRVE_PLATFORM}.cpp)
endforeach()
