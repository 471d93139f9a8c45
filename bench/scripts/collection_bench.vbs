' Times CKestrow beside the script host's own Scripting.Dictionary, in one cscript process:
' building the keys alone (the bare loop), then for each collection keyed Add, read by key, read
' by position, For Each, and Remove by key. A measurement that runs past the limit stops there
' and says how many items it reached.
'   cscript //nologo collection_bench.vbs [N...]
' Prints a table, then one line "CSV,N,operation,implementation,items,seconds,stopped" per
' measurement.
Option Explicit

Const Limit = 60

Dim sizes, count, a
If WScript.Arguments.Count > 0 Then
  sizes = Array()
  ReDim sizes(WScript.Arguments.Count - 1)
  For a = 0 To WScript.Arguments.Count - 1
    sizes(a) = CLng(WScript.Arguments(a))
  Next
Else
  sizes = Array(10000, 100000, 300000, 1000000)
End If

Dim results
results = ""

' Seconds since t0, across midnight.
Function Since(t0)
  Dim t
  t = Timer - t0
  If t < 0 Then t = t + 86400
  Since = t
End Function

Sub Record(n, operation, implementation, items, seconds, stopped)
  results = results & "CSV," & n & "," & operation & "," & implementation & "," & items & "," & _
    Replace(FormatNumber(seconds, 3, True, False, False), ",", ".") & "," & stopped & vbLf
  Dim perItem, line
  If items > 0 Then perItem = seconds / items * 1000000 Else perItem = 0
  line = Right(Space(8) & n, 8) & "  " & Left(operation & Space(16), 16) & Left(implementation & Space(12), 12) & _
    Right(Space(9) & items, 9) & Right(Space(10) & FormatNumber(seconds, 3, True, False, False), 10) & _
    Right(Space(10) & FormatNumber(perItem, 2, True, False, False), 10)
  If bare > 0 And operation <> "Keys" Then line = line & Right(Space(8) & FormatNumber(perItem / bare, 2, True, False, False), 8)
  If stopped Then line = line & "  stopped after " & Limit & " s"
  WScript.Echo line
End Sub

Dim bare  ' microseconds per item of the bare loop

Sub Run(n)
  Dim i, k, x, t0, stopped, done, c, d, items
  ' The bare loop: the keys alone.
  bare = 0
  t0 = Timer
  For i = 1 To n
    k = "k" & i
  Next
  x = Since(t0)
  Record n, "Keys", "bare", n, x, False
  bare = x / n * 1000000

  ' CKestrow.
  Set c = CreateObject("Kestrow.CKestrow")
  stopped = False
  t0 = Timer
  For i = 1 To n
    c.Add i, "k" & i
    If (i And 1023) = 0 Then If Since(t0) > Limit Then stopped = True : Exit For
  Next
  done = c.Count
  Record n, "Add", "CKestrow", done, Since(t0), stopped

  stopped = False
  t0 = Timer
  For i = 1 To done
    x = c("k" & i)
    If (i And 1023) = 0 Then If Since(t0) > Limit Then stopped = True : Exit For
  Next
  If stopped Then items = i Else items = done
  Record n, "ItemByKey", "CKestrow", items, Since(t0), stopped

  stopped = False
  t0 = Timer
  For i = 1 To done
    x = c(i)
    If (i And 1023) = 0 Then If Since(t0) > Limit Then stopped = True : Exit For
  Next
  If stopped Then items = i Else items = done
  Record n, "ItemByPosition", "CKestrow", items, Since(t0), stopped

  stopped = False
  items = 0
  t0 = Timer
  For Each x In c
    items = items + 1
    If (items And 1023) = 0 Then If Since(t0) > Limit Then stopped = True : Exit For
  Next
  Record n, "ForEach", "CKestrow", items, Since(t0), stopped

  stopped = False
  t0 = Timer
  For i = 1 To done
    c.Remove "k" & i
    If (i And 1023) = 0 Then If Since(t0) > Limit Then stopped = True : Exit For
  Next
  If stopped Then items = i Else items = done
  Record n, "RemoveByKey", "CKestrow", items, Since(t0), stopped
  Set c = Nothing

  ' The script host's dictionary.
  Set d = CreateObject("Scripting.Dictionary")
  stopped = False
  t0 = Timer
  For i = 1 To n
    d.Add "k" & i, i
    If (i And 1023) = 0 Then If Since(t0) > Limit Then stopped = True : Exit For
  Next
  done = d.Count
  Record n, "Add", "Dictionary", done, Since(t0), stopped

  stopped = False
  t0 = Timer
  For i = 1 To done
    x = d("k" & i)
    If (i And 1023) = 0 Then If Since(t0) > Limit Then stopped = True : Exit For
  Next
  If stopped Then items = i Else items = done
  Record n, "ItemByKey", "Dictionary", items, Since(t0), stopped

  ' The dictionary has no positions: Items()(i) makes the array of values on every call.
  Dim values
  stopped = False
  t0 = Timer
  For i = 1 To done
    values = d.Items
    x = values(i - 1)
    If (i And 15) = 0 Then If Since(t0) > Limit Then stopped = True : Exit For
  Next
  If stopped Then items = i Else items = done
  Record n, "ItemByPosition", "Dictionary", items, Since(t0), stopped

  stopped = False
  items = 0
  t0 = Timer
  For Each x In d
    items = items + 1
    If (items And 1023) = 0 Then If Since(t0) > Limit Then stopped = True : Exit For
  Next
  Record n, "ForEach", "Dictionary", items, Since(t0), stopped

  stopped = False
  t0 = Timer
  For i = 1 To done
    d.Remove "k" & i
    If (i And 1023) = 0 Then If Since(t0) > Limit Then stopped = True : Exit For
  Next
  If stopped Then items = i Else items = done
  Record n, "RemoveByKey", "Dictionary", items, Since(t0), stopped
  Set d = Nothing
End Sub

WScript.Echo "       N  operation       collection      items   seconds  us/item  x bare"
For Each count In sizes
  Run count
Next
WScript.Echo results
