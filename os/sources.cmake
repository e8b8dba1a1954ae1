target_sources(kirvecore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/stopsignals.cpp
)
