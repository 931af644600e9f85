# fish completion for lumencrop

set -l modes region window output active-window active-output all-outputs

# Files are offered only where an option asks for one.
complete -c lumencrop -f

complete -c lumencrop -n "not __fish_seen_subcommand_from $modes" -a region -d 'Select a region interactively'
complete -c lumencrop -n "not __fish_seen_subcommand_from $modes" -a window -d 'Click to select a window'
complete -c lumencrop -n "not __fish_seen_subcommand_from $modes" -a output -d 'Click to select a monitor'
complete -c lumencrop -n "not __fish_seen_subcommand_from $modes" -a active-window -d 'Capture the active window'
complete -c lumencrop -n "not __fish_seen_subcommand_from $modes" -a active-output -d 'Capture the active monitor'
complete -c lumencrop -n "not __fish_seen_subcommand_from $modes" -a all-outputs -d 'Capture every monitor'

complete -c lumencrop -s c -l clipboard-only -d "Copy to clipboard only, don't save to disk"
complete -c lumencrop -s s -l silent -d 'Suppress notifications'
complete -c lumencrop -s z -l freeze -d 'Freeze screen during selection (requires hyprpicker)'
complete -c lumencrop -s d -l delay -x -d 'Wait SECONDS before capturing, without freezing'
complete -c lumencrop -l cursor -d 'Include the mouse pointer in the shot'
complete -c lumencrop -s o -l output-dir -x -a '(__fish_complete_directories (string replace -r -- "^--output-dir=" "" (commandline -ct)))' -d 'Override save directory from config'
complete -c lumencrop -s f -l filename -x -d 'Override output filename (without path)'
complete -c lumencrop -l config -r -F -d 'Path to config file'
complete -c lumencrop -l raw -d 'Write the PNG to standard output only (no file, clipboard or notification)'
complete -c lumencrop -s p -l print-path -d "Print the saved file's path on standard output"
complete -c lumencrop -s e -l edit -d 'Open the saved file with edit_command from the config'
complete -c lumencrop -s w -l window-only -d 'Capture the window alone, as its application drew it (window and active-window modes)'
# The running compositor's monitors: the "name" keys at the top level of
# each monitor object (nested objects are indented deeper).
complete -c lumencrop -s m -l monitor -x -a '(hyprctl -j monitors 2>/dev/null | string replace -r -f \'^    "name": "([^"]*)",?$\' \'$1\')' -d 'Capture the monitor NAME without a click (output mode)'
complete -c lumencrop -l menu -d 'Choose the window or monitor by name from a menu instead of clicking (window and output modes)'
complete -c lumencrop -s g -l geometry -x -d 'Capture the rectangle X,Y WxH without selecting (region mode)'
complete -c lumencrop -l last-region -d 'Capture the last region-mode rectangle again, without selecting (region mode)'
complete -c lumencrop -l ocr -d 'Copy the text in the shot (read by tesseract) instead of the image'
complete -c lumencrop -l qr -d 'Copy the QR codes and barcodes in the shot (read by zbarimg) instead of the image'
complete -c lumencrop -s t -l type -x -a 'png jpeg ppm' -d 'Store the image as png (the default), jpeg or ppm'
complete -c lumencrop -l png-encoder -x -a 'grim lumencrop' -d "Write PNG shots with grim (the default) or with lumencrop's faster encoder"
complete -c lumencrop -l capture -x -a 'grim lumencrop' -d 'Take PNG and PPM shots with grim (the default) or with lumencrop itself'
complete -c lumencrop -l check-config -d "Show the config file read, every key's value and source, and what it ignores"
complete -c lumencrop -l record -d 'Record the screen to a video (stop with --stop or again)'
complete -c lumencrop -l audio -d 'Record sound too, from the default source (with --record)'
complete -c lumencrop -l stop -d 'Stop the recording in progress (no mode)'
complete -c lumencrop -s h -l help -d 'Print help'
complete -c lumencrop -s V -l version -d 'Print version'
