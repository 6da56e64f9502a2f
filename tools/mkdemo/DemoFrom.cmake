# Fails, naming the file, when a source of the demo game is newer than the game another build made from it: that
# build must make its game again first (cmake -DSTAMP=<its demo_game.stamp> -DDATA=<data/> -P DemoFrom.cmake).
if(NOT EXISTS "${STAMP}")
  message(FATAL_ERROR "The demo game is taken from another build, which has not made it: ${STAMP} is missing")
endif()
file(GLOB_RECURSE sources "${DATA}/*")
foreach(source IN LISTS sources)
  if("${source}" IS_NEWER_THAN "${STAMP}" AND NOT "${STAMP}" IS_NEWER_THAN "${source}")
    message(FATAL_ERROR "The demo game taken from another build is older than ${source}: build that one first "
                        "(its stamp: ${STAMP})")
  endif()
endforeach()
