' Times CKestrow beside the script host's own Scripting.Dictionary, in one cscript process:
' building the keys alone (the bare loop), then for each collection keyed Add, read by key, read
' by position, For Each, and Remove by key; then CKestrow's positional members at random
' positions (Index of a key, read by position, Add before a position), a fixed number of calls a
' round, beside the dictionary's way to the same answer (searching its Keys array, reading its
' Items array). A measurement that runs past the limit stops there
' and says how many items it reached.
'
' Small sizes are measured over several rounds, each on a new collection, so that every
' measurement covers at least MinItems items (the script host's Timer is coarse); a short round
' at a small size comes first, unrecorded, so that no measurement pays for loading and first
' calls. The dictionary's read by position (Items()(i), quadratic) runs in the first round only.
'   cscript //nologo collection_bench.vbs [N...]
' Prints a table, then one line "CSV,N,operation,implementation,items,seconds,stopped" per
' measurement.
Option Explicit

Const Limit = 60
Const MinItems = 200000
Const PositionalCalls = 2000  ' a round's random positional calls, fewer for the dictionary's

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

Dim bare  ' microseconds per item of the bare loop

Sub Record(n, operation, implementation, items, seconds, stopped)
  results = results & "CSV," & n & "," & operation & "," & implementation & "," & items & "," & _
    Replace(FormatNumber(seconds, 3, True, False, False), ",", ".") & "," & stopped & vbLf
  Dim perItem, line
  If items > 0 Then perItem = seconds / items * 1000000 Else perItem = 0
  line = Right(Space(8) & n, 8) & "  " & Left(operation & Space(24), 24) & Left(implementation & Space(12), 12) & _
    Right(Space(9) & items, 9) & Right(Space(10) & FormatNumber(seconds, 3, True, False, False), 10) & _
    Right(Space(10) & FormatNumber(perItem, 2, True, False, False), 10)
  If bare > 0 And operation <> "Keys" Then line = line & Right(Space(10) & FormatNumber(perItem / bare, 2, True, False, False), 10)
  If stopped Then line = line & "  stopped after " & Limit & " s"
  WScript.Echo line
End Sub

' The measurements of one size, summed over its rounds, in the order they are printed.
Const MKeys = 0, MAdd = 1, MItemByKey = 2, MItemByPosition = 3, MForEach = 4, MRemove = 5
Const MIndexOfKey = 11, MItemByPositionRandom = 12, MAddBeforePosition = 13
Dim operations, implementations, seconds(15), items(15), stoppedAt(15)
operations = Array("Keys", "Add", "ItemByKey", "ItemByPosition", "ForEach", "RemoveByKey", _
  "Add", "ItemByKey", "ItemByPosition", "ForEach", "RemoveByKey", _
  "IndexOfKey", "ItemByPositionRandom", "AddBeforePositionRandom", "IndexOfKey", "ItemByPositionRandom")
implementations = Array("bare", "CKestrow", "CKestrow", "CKestrow", "CKestrow", "CKestrow", _
  "Dictionary", "Dictionary", "Dictionary", "Dictionary", "Dictionary", _
  "CKestrow", "CKestrow", "CKestrow", "Dictionary", "Dictionary")

' Adds a measurement of m to its sum: done items in x seconds, stopped or not.
Sub Tally(m, done, x, stopped)
  items(m) = items(m) + done
  seconds(m) = seconds(m) + x
  If stopped Then stoppedAt(m) = True
End Sub

' Random positions 1..n, the same in every run.
Function RandomPositions(n, calls)
  Dim p, j
  p = Split(Space(calls - 1), " ")  ' calls elements
  For j = 0 To calls - 1
    p(j) = CLng(Int(Rnd * n) + 1)
  Next
  RandomPositions = p
End Function

' One round over n items. The dictionary's measurements are the CKestrow ones plus 5 (of the
' positional ones, plus 3).
Sub OneRound(n, first)
  ' The script host finds a local by its place in this list, a step for each name before it: the
  ' keyed loops index by i, the positional ones by positions(i), so both come first.
  Dim i, positions, k, x, t0, stopped, done, c, d, got, values, j

  t0 = Timer
  For i = 1 To n
    k = "k" & i
  Next
  Tally MKeys, n, Since(t0), False

  ' CKestrow.
  Set c = CreateObject("Kestrow.CKestrow")
  stopped = stoppedAt(MAdd)
  t0 = Timer
  If Not stopped Then
    For i = 1 To n
      c.Add i, "k" & i
      If (i And 1023) = 0 Then If seconds(MAdd) + Since(t0) > Limit Then stopped = True : Exit For
    Next
  End If
  done = c.Count
  Tally MAdd, done, Since(t0), stopped

  stopped = stoppedAt(MItemByKey)
  got = 0
  t0 = Timer
  If Not stopped Then
    For i = 1 To done
      x = c("k" & i)
      got = i
      If (i And 1023) = 0 Then If seconds(MItemByKey) + Since(t0) > Limit Then stopped = True : Exit For
    Next
  End If
  Tally MItemByKey, got, Since(t0), stopped

  stopped = stoppedAt(MItemByPosition)
  got = 0
  t0 = Timer
  If Not stopped Then
    For i = 1 To done
      x = c(i)
      got = i
      If (i And 1023) = 0 Then If seconds(MItemByPosition) + Since(t0) > Limit Then stopped = True : Exit For
    Next
  End If
  Tally MItemByPosition, got, Since(t0), stopped

  stopped = stoppedAt(MForEach)
  got = 0
  t0 = Timer
  If Not stopped Then
    For Each x In c
      got = got + 1
      If (got And 1023) = 0 Then If seconds(MForEach) + Since(t0) > Limit Then stopped = True : Exit For
    Next
  End If
  Tally MForEach, got, Since(t0), stopped

  positions = RandomPositions(done, PositionalCalls)
  stopped = stoppedAt(MIndexOfKey)
  got = 0
  t0 = Timer
  If Not stopped Then
    For i = 0 To UBound(positions)
      x = c.Index("k" & positions(i))
      got = i + 1
      If (i And 63) = 63 Then If seconds(MIndexOfKey) + Since(t0) > Limit Then stopped = True : Exit For
    Next
  End If
  Tally MIndexOfKey, got, Since(t0), stopped

  stopped = stoppedAt(MItemByPositionRandom)
  got = 0
  t0 = Timer
  If Not stopped Then
    For i = 0 To UBound(positions)
      x = c(positions(i))
      got = i + 1
      If (i And 63) = 63 Then If seconds(MItemByPositionRandom) + Since(t0) > Limit Then stopped = True : Exit For
    Next
  End If
  Tally MItemByPositionRandom, got, Since(t0), stopped

  ' New keys before random positions; Remove by key below leaves them, the collection goes after.
  stopped = stoppedAt(MAddBeforePosition)
  got = 0
  t0 = Timer
  If Not stopped Then
    For i = 0 To UBound(positions)
      c.Add i, "a" & i, , positions(i)
      got = i + 1
      If (i And 63) = 63 Then If seconds(MAddBeforePosition) + Since(t0) > Limit Then stopped = True : Exit For
    Next
  End If
  Tally MAddBeforePosition, got, Since(t0), stopped

  stopped = stoppedAt(MRemove)
  got = 0
  t0 = Timer
  If Not stopped Then
    For i = 1 To done
      c.Remove "k" & i
      got = i
      If (i And 1023) = 0 Then If seconds(MRemove) + Since(t0) > Limit Then stopped = True : Exit For
    Next
  End If
  Tally MRemove, got, Since(t0), stopped
  Set c = Nothing

  ' The script host's dictionary.
  Set d = CreateObject("Scripting.Dictionary")
  stopped = stoppedAt(MAdd + 5)
  t0 = Timer
  If Not stopped Then
    For i = 1 To n
      d.Add "k" & i, i
      If (i And 1023) = 0 Then If seconds(MAdd + 5) + Since(t0) > Limit Then stopped = True : Exit For
    Next
  End If
  done = d.Count
  Tally MAdd + 5, done, Since(t0), stopped

  stopped = stoppedAt(MItemByKey + 5)
  got = 0
  t0 = Timer
  If Not stopped Then
    For i = 1 To done
      x = d("k" & i)
      got = i
      If (i And 1023) = 0 Then If seconds(MItemByKey + 5) + Since(t0) > Limit Then stopped = True : Exit For
    Next
  End If
  Tally MItemByKey + 5, got, Since(t0), stopped

  ' The dictionary has no positions: Items()(i) makes the array of values on every call.
  If first Then
    stopped = False
    got = 0
    t0 = Timer
    For i = 1 To done
      values = d.Items
      x = values(i - 1)
      got = i
      If (i And 15) = 0 Then If Since(t0) > Limit Then stopped = True : Exit For
    Next
    Tally MItemByPosition + 5, got, Since(t0), stopped
  End If

  stopped = stoppedAt(MForEach + 5)
  got = 0
  t0 = Timer
  If Not stopped Then
    For Each x In d
      got = got + 1
      If (got And 1023) = 0 Then If seconds(MForEach + 5) + Since(t0) > Limit Then stopped = True : Exit For
    Next
  End If
  Tally MForEach + 5, got, Since(t0), stopped

  ' The dictionary's position of a key: a search of its Keys array, made on every call; and its
  ' item at a random position, Items()(i). Both are linear: fewer calls, in the first round only.
  If first Then
    positions = RandomPositions(done, PositionalCalls \ 40)
    stopped = False
    got = 0
    t0 = Timer
    For j = 0 To UBound(positions)
      k = "k" & positions(j)
      values = d.Keys
      For i = 0 To UBound(values)
        If values(i) = k Then Exit For
      Next
      x = i + 1
      got = got + 1
      If Since(t0) > Limit Then stopped = True : Exit For
    Next
    Tally MIndexOfKey + 3, got, Since(t0), stopped

    stopped = False
    got = 0
    t0 = Timer
    For j = 0 To UBound(positions)
      values = d.Items
      x = values(positions(j) - 1)
      got = got + 1
      If Since(t0) > Limit Then stopped = True : Exit For
    Next
    Tally MItemByPositionRandom + 3, got, Since(t0), stopped
  End If

  stopped = stoppedAt(MRemove + 5)
  got = 0
  t0 = Timer
  If Not stopped Then
    For i = 1 To done
      d.Remove "k" & i
      got = i
      If (i And 1023) = 0 Then If seconds(MRemove + 5) + Since(t0) > Limit Then stopped = True : Exit For
    Next
  End If
  Tally MRemove + 5, got, Since(t0), stopped
  Set d = Nothing
End Sub

Sub ResetSums()
  Dim m
  For m = 0 To UBound(seconds)
    seconds(m) = 0
    items(m) = 0
    stoppedAt(m) = False
  Next
End Sub

Sub Run(n)
  Dim rounds, r, m
  rounds = MinItems \ n
  If rounds < 1 Then rounds = 1
  ResetSums
  For r = 1 To rounds
    OneRound n, r = 1
  Next
  bare = 0
  For m = 0 To UBound(operations)
    Record n, operations(m), implementations(m), items(m), seconds(m), stoppedAt(m)
    If m = MKeys Then bare = seconds(m) / items(m) * 1000000
  Next
End Sub

' Warm-up: loads both classes and makes every call once, unrecorded.
Rnd -1
Randomize 19
ResetSums
OneRound 1000, False

WScript.Echo "       N  operation               collection      items   seconds  us/item    x bare"
For Each count In sizes
  Run count
Next
WScript.Echo results
