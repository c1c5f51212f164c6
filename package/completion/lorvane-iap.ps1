# PowerShell completion for lorvane-iap: dot-source it (. .\lorvane-iap.ps1),
# or add that line to $PROFILE. The options come from the tool's own help,
# so that they never fall behind the program.
Register-ArgumentCompleter -Native -CommandName lorvane-iap, lorvane-iap.exe -ScriptBlock {
  param($wordToComplete, $commandAst, $cursorPosition)
  $commands = 'download', 'enter', 'exit', 'read', 'write', 'ports', 'check'
  $words = $commandAst.CommandElements | ForEach-Object { $_.ToString() }
  $command = $words | Where-Object { $commands -contains $_ } | Select-Object -First 1
  if ($wordToComplete -like '-*') {
    $help = if ($command) { & $words[0] $command --help } else { & $words[0] --help }
    $help | ForEach-Object { if ($_ -match '^  (?:-\w, )?(--[a-z0-9-]+)') { $Matches[1] } } |
      Where-Object { $_ -like "$wordToComplete*" } |
      ForEach-Object { [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterName', $_) }
  } elseif (-not $command) {
    $commands | Where-Object { $_ -like "$wordToComplete*" } |
      ForEach-Object { [System.Management.Automation.CompletionResult]::new($_, $_, 'Command', $_) }
  }
}
