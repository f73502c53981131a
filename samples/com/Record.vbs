' Record.vbs: the Vexmora recorder control from VBScript (cscript //nologo Record.vbs FOLDER).
'
' A script creates the control by its ProgID and calls it by name. Byte buffers cannot be passed from
' VBScript, so a script cannot hand over stream parameters or frames: it manages streams and recordings
' that a host feeds. Every method returns a number, 0 (or a FileID) for success; see README.md.
' The 32-bit cscript (%SystemRoot%\SysWOW64\cscript.exe on 64-bit Windows) uses the 32-bit Vexmora.dll, the
' 64-bit one (%SystemRoot%\System32\cscript.exe) the 64-bit DLL: register the one of the script host.
Option Explicit
Dim rec, folder, result, fileId

If WScript.Arguments.Count > 0 Then folder = WScript.Arguments(0) Else folder = "C:\Recordings"
Set rec = CreateObject("Vexmora.VexmoraCtrl")

result = rec.BeginStream(7)
WScript.Echo "BeginStream(7) = " & result & " (0: registered)"
result = rec.BeginStream(7)
WScript.Echo "BeginStream(7) again = " & result & " (-1: registered already)"

' Without video parameters there is nothing to record yet.
fileId = rec.BeginFile(7, folder, 5, 60, 30)
WScript.Echo "BeginFile = " & fileId & " (-2: no video parameters yet)"
WScript.Echo "ExistFileStatus = " & rec.ExistFileStatus(fileId) & " (-1: no such recording)"

WScript.Echo "StopStream(7) = " & rec.StopStream(7) & " (0: removed)"
WScript.Echo "Stop = " & rec.Stop()
Set rec = Nothing
' A script error ends cscript at once, so this line shows that every call was made.
WScript.Echo "Record.vbs: done"
