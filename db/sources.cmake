target_sources(kirvecore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/handles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clientlibrary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clientplatform-${KIRVE_PLATFORM}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/connectionsettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transaction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/query.cpp
    ${CMAKE_CURRENT_LIST_DIR}/namedparams.cpp
    ${CMAKE_CURRENT_LIST_DIR}/servicemanager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/databasecopy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/databaseproperties.cpp
    ${CMAKE_CURRENT_LIST_DIR}/databasestate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compactionrecord.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compaction.cpp
)
