# cmake -DINPUT=file -DOUTPUT=file.gz -P GzipFile.cmake: compresses as Debian asks of documentation (best
# compression, no name or time stamp inside, so the same input always gives the same bytes).
execute_process(COMMAND gzip -9 -n -c ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${INPUT}: ${status}")
endif()
