target_sources(kirvecore PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clientlibrary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transaction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/query.cpp
    ${CMAKE_CURRENT_LIST_DIR}/namedparams.cpp
    ${CMAKE_CURRENT_LIST_DIR}/connectionsetup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serverinfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lockfolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service.cpp
)
