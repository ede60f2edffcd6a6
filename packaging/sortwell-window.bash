# bash completion for sortwell-window: its one argument is a folder.
complete -o filenames -d sortwell-window
