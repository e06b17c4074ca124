# Unpacks a fuzz corpus (fuzz/corpus/NAME.tar.gz, whose files lie under
# NAME/) afresh into DIR and replays it through REPLAY.
#   cmake -DARCHIVE=... -DDIR=... -DNAME=... -DREPLAY=... -P ReplayCorpus.cmake
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
file(ARCHIVE_EXTRACT INPUT ${ARCHIVE} DESTINATION ${DIR})
execute_process(COMMAND ${REPLAY} ${DIR}/${NAME} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the replay of ${ARCHIVE} failed: ${status}")
endif()
