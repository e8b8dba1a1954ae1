target_sources(kirvecore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/categories.cpp
    ${CMAKE_CURRENT_LIST_DIR}/collection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/purgeblock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/purgerun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/purgereport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sideeffects.cpp
    ${CMAKE_CURRENT_LIST_DIR}/yeartext.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tablerows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/archive.cpp
)
