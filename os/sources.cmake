target_sources(kirvecore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/library.cpp
    ${CMAKE_CURRENT_LIST_DIR}/privatefolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stopsignals.cpp
)
foreach(interface address console filereplacement library newfile privatefolder programfolder stopsignals textfile threads)
    target_sources(kirvecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${interface}-${KIRVE_PLATFORM}.cpp)
endforeach()
# What the Windows side shares, and the system libraries it needs beyond MinGW's defaults: ntdll
# for the address parsers.
if(WIN32)
    target_sources(kirvecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/winsupport-win32.cpp)
    target_link_libraries(kirvecore PUBLIC ntdll)
    # windows.h without its min and max macros, which std::min and std::max would meet.
    target_compile_definitions(kirvecore PRIVATE NOMINMAX)
endif()
