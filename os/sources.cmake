target_sources(kirvecore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/stopsignals.cpp
)
foreach(interface address console library newfile privatefolder programfolder stopsignals textfile threads)
    target_sources(kirvecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${interface}-${KIRVE_PLATFORM}.cpp)
endforeach()
