# bash completion for lorvane-iap. The commands and options come from the
# tool's own help (a command's help lists the options that apply to it), so
# this file never falls behind the program.
_lorvane_iap() {
  local cur prev word command=""
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"
  local commands="download enter exit read write ports check"
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case " $commands " in *" $word "*) command="$word"; break ;; esac
  done
  case "$prev" in
    --port)
      COMPREPLY=($(compgen -W "$(printf 'COM%d ' {1..50})" -- "$cur") $(compgen -f -- "$cur"))
      return ;;
    --baud)
      COMPREPLY=($(compgen -W "9600 19200 38400 57600 115200" -- "$cur"))
      return ;;
    --hosts|--report|--trace)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --host|--tcp-port|--jobs|--rounds|--expect-sha256)
      return ;;
  esac
  if [[ "$cur" == -* ]]; then
    local options
    options="$("${COMP_WORDS[0]}" $command --help 2>/dev/null |
      sed -n 's/^  \(-[a-z], \)\{0,1\}\(--[a-z0-9-]*\).*/\1\2/p' | tr -d ',')"
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [ -z "$command" ]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
  elif [ "$command" = download ] || [ "$command" = check ]; then
    COMPREPLY=($(compgen -f -X '!*.@(bin|hex|HEX|Hex)' -- "$cur") $(compgen -d -- "$cur"))
  fi
}
complete -F _lorvane_iap lorvane-iap
