# The recipe for the example cue sounds: cmake -DSOX=sox -DOUT=FOLDER -P cues.cmake
# Each is 16-bit PCM, mono, 22050 Hz, well under a second, and sounds like
# what it announces. sox runs repeatable and without dither, so the same
# recipe gives the same bytes.
set(format -R -D -n -r 22050 -c 1 -b 16 -e signed-integer -t wav)

# note SECONDS HZ: one tone, faded in and out so it does not click.
macro(note seconds hz)
  list(APPEND notes synth ${seconds} sine ${hz} vol 0.5 fade q 0.005 ${seconds} 0.04 :)
endmacro()
macro(rest seconds)
  list(APPEND notes synth ${seconds} sine 0 vol 0 :)
endmacro()

# Online: a rising fourth.
set(notes)
note(0.12 660)
note(0.25 880)
set(Green ${notes})

# Connecting: two short blips, a ringing tone.
set(notes)
note(0.08 740)
rest(0.06)
note(0.08 740)
set(Yellow ${notes})

# Offline: a falling fifth, lower and longer.
set(notes)
note(0.15 523)
note(0.35 349)
set(Red ${notes})

file(MAKE_DIRECTORY ${OUT})
foreach(cue Green Yellow Red)
  set(chain ${${cue}})
  list(POP_BACK chain) # the last ":"
  execute_process(COMMAND ${SOX} ${format} ${OUT}/${cue}.Wav ${chain} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
