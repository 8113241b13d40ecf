# cmake -DIN=FILE -DOUT=FILE.gz -P Gzip.cmake: gzip -9n, as Debian wants man
# pages and changelogs (no name or time stamp in the header).
execute_process(COMMAND gzip -9 -n -c ${IN} OUTPUT_FILE ${OUT} COMMAND_ERROR_IS_FATAL ANY)
