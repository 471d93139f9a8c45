' Times single calls from the script host: each member of CKestrow that scripts call most, on a
' collection of one keyed item, beside the same calls on the host's own Scripting.Dictionary and
' an empty loop, in one cscript process. What it shows is the cost of the call path (name lookup,
' argument preparation, the call, the result) rather than of the store.
'   cscript //nologo call_bench.vbs [CALLS]      (default 200000 calls per measurement)
' Prints a table of microseconds per call, then one line "CSV,call,implementation,calls,seconds"
' per measurement.
Option Explicit

Dim calls
If WScript.Arguments.Count > 0 Then calls = CLng(WScript.Arguments(0)) Else calls = 200000

Dim results, bare
results = ""
bare = 0

Function Since(t0)
  Dim t
  t = Timer - t0
  If t < 0 Then t = t + 86400
  Since = t
End Function

Sub Record(what, implementation, seconds)
  Dim perCall, line
  perCall = seconds / calls * 1000000
  results = results & "CSV," & what & "," & implementation & "," & calls & "," & _
    Replace(FormatNumber(seconds, 3, True, False, False), ",", ".") & vbLf
  line = Left(what & Space(22), 22) & Left(implementation & Space(12), 12) & _
    Right(Space(10) & FormatNumber(perCall, 2, True, False, False), 10)
  If bare > 0 Then line = line & Right(Space(10) & FormatNumber(perCall - bare, 2, True, False, False), 10)
  WScript.Echo line
End Sub

Dim c, d, i, x, t0
Set c = CreateObject("Kestrow.CKestrow")
c.Add 1, "k1"
Set d = CreateObject("Scripting.Dictionary")
d.Add "k1", 1

WScript.Echo "call                  collection   us/call  - bare"

t0 = Timer
For i = 1 To calls
Next
Record "empty loop", "bare", Since(t0)
bare = Since(t0) / calls * 1000000

t0 = Timer
For i = 1 To calls
  x = c("k1")
Next
Record "c(""k1"")", "CKestrow", Since(t0)

t0 = Timer
For i = 1 To calls
  x = c.Item("k1")
Next
Record "c.Item(""k1"")", "CKestrow", Since(t0)

t0 = Timer
For i = 1 To calls
  x = c(1)
Next
Record "c(1)", "CKestrow", Since(t0)

t0 = Timer
For i = 1 To calls
  x = c.Count
Next
Record "c.Count", "CKestrow", Since(t0)

t0 = Timer
For i = 1 To calls
  x = c.Exists("k1")
Next
Record "c.Exists(""k1"")", "CKestrow", Since(t0)

t0 = Timer
For i = 1 To calls
  x = c.Key(1)
Next
Record "c.Key(1)", "CKestrow", Since(t0)

t0 = Timer
For i = 1 To calls
  x = c.Index("k1")
Next
Record "c.Index(""k1"")", "CKestrow", Since(t0)

t0 = Timer
For i = 1 To calls
  c.Add i, "k2"
  c.Remove "k2"
Next
Record "c.Add + c.Remove", "CKestrow", Since(t0)

' A call that fails: raising and reading the error information.
On Error Resume Next
t0 = Timer
For i = 1 To calls
  x = c("missing")
Next
Record "c(""missing"") error", "CKestrow", Since(t0)
On Error GoTo 0

t0 = Timer
For i = 1 To calls
  x = d("k1")
Next
Record "d(""k1"")", "Dictionary", Since(t0)

t0 = Timer
For i = 1 To calls
  x = d.Item("k1")
Next
Record "d.Item(""k1"")", "Dictionary", Since(t0)

t0 = Timer
For i = 1 To calls
  x = d.Count
Next
Record "d.Count", "Dictionary", Since(t0)

t0 = Timer
For i = 1 To calls
  x = d.Exists("k1")
Next
Record "d.Exists(""k1"")", "Dictionary", Since(t0)

t0 = Timer
For i = 1 To calls
  d.Add "k2", i
  d.Remove "k2"
Next
Record "d.Add + d.Remove", "Dictionary", Since(t0)

WScript.Echo results
