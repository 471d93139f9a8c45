' Sort and Find of both classes through late binding: the four orders and the default one,
' numbers sorted as text, script objects sorted and found through their default property,
' results of the source's class, errors, and script code inside a sort or search that tries to
' change the collection or lets it go.
Option Explicit
' The checks, Finish and the error numbers come from prelude.vbs, which scripts/client-test
' puts here.

Const LockedText = "This array is fixed or temporarily locked"

Dim c, log

' A value whose text is its default property.
Class Named
  Public Name
  Public Default Property Get Value
    Value = Name
  End Property
End Class

Function NewNamed(text)
  Set NewNamed = New Named
  NewNamed.Name = text
End Function

' Tries to change the collection whenever its text is read, and reads it.
Class Meddler
  Public Default Property Get Value
    On Error Resume Next
    c.Remove 1
    log = log & Hex(Err.Number) & " " & (Err.Description = LockedText) & ";"
    Err.Clear
    c.Add "more"
    log = log & Hex(Err.Number) & ";"
    Err.Clear
    log = log & "count " & c.Count & " first " & c.Exists(1) & ";"
    Value = "m"
  End Property
End Class

' Lets the script's only reference to the collection go when its text is read.
Class Dropper
  Public Default Property Get Value
    Set c = Nothing
    Value = "d"
  End Property
End Class

Dim progId, found, x, params(1)
For Each progId In Array("Kestrow.CKestrow", "Kestrow.CCollectionString")
  Set c = CreateObject(progId)
  c.Add "b", "k1"
  c.Add "A", "k2"
  c.Add "a", "k3"
  c.Add "B", "k4"
  c.Sort
  Check progId & " Sort: ascending, case-insensitive", LCase(ItemsText(c)) = "a,a,b,b"
  c.Sort 2
  Check progId & " Sort 2: ascending, case-sensitive", ItemsText(c) = "A,B,a,b"
  c.Sort 3
  Check progId & " Sort 3: descending, case-insensitive", LCase(ItemsText(c)) = "b,b,a,a"
  c.Sort 4
  Check progId & " Sort 4: descending, case-sensitive", ItemsText(c) = "b,a,B,A"
  c.Sort 7
  Check progId & " Sort 7: as the last sort", ItemsText(c) = "b,a,B,A"
  Check progId & " keys follow their items", c("k2") = "A" And c.Index("k2") = 4 And c.Key(1) = "k1"
  c.Add "z", "k5"
  Check progId & " Add after Sort appends", c(5) = "z" And c.Index("K5") = 5

  Set c = CreateObject(progId)
  c.Add "abc"
  c.Add 9
  c.Add 10
  c.Sort
  Check progId & " numbers sort as their text", ItemsText(c) = "10,9,abc"

  Set c = CreateObject(progId)
  c.Add "Apple", "ka", "first"
  c.Add "apple", , "second"
  c.Add "Banana", "kb"
  Set found = c.Find("A*")
  Check progId & " Find: binary by default", ItemsText(found) = "Apple"
  Set found = c.Find("A*", vbTextCompare)
  Check progId & " Find with text compare", ItemsText(found) = "Apple,apple"
  Set found = c.Find("A*", 2)
  Check progId & " Find with compare 2 is binary", ItemsText(found) = "Apple"
  Set found = c.Find("*")
  Check progId & " keys and tags carried", found.Key(1) = "ka" And found.Key(2) = "" And found.Tag(2) = "second" _
      And found.Index("KB") = 3
  found.Add 5
  Check progId & " result of the same class", (VarType(found(4)) = vbString) = (progId = "Kestrow.CCollectionString")
  Check progId & " source unchanged", ItemsText(c) = "Apple,apple,Banana"
  Set found = c.Find("[!A]*")
  Check progId & " bracket lists", ItemsText(found) = "apple,Banana"

  On Error Resume Next
  Set found = Nothing
  Set found = c.Find("[a")
  If progId = "Kestrow.CKestrow" Then
    Check progId & " malformed pattern: no error, nothing found", Err.Number = 0 And found.Count = 0
  Else
    Check progId & " malformed pattern: error 93", Err.Number = 93 And Err.Description = "Invalid pattern string" _
        And Err.Source = progId And found Is Nothing
  End If
  Err.Clear
  On Error GoTo 0

  ' MatchCase carries over: keys that differ in case are both found.
  Set c = CreateObject(progId)
  c.MatchCase = True
  c.Add "one", "k"
  c.Add "two", "K"
  Set found = c.Find("*")
  Check progId & " Find keeps keys that differ in case", ItemsText(found) = "one,two" And found.MatchCase
Next

' Script objects sort and match through their default property.
Set c = CreateObject("Kestrow.CKestrow")
c.Add NewNamed("pear")
c.Add "fig"
c.Add NewNamed("apple")
c.Add NewNamed("Banana")
c.Sort
Check "objects sorted by their default property", ItemsText(c) = "apple,Banana,fig,pear"
Set found = c.Find("[ap]*")
Check "objects found by their default property", ItemsText(found) = "apple,pear" And found(1) Is c(1)
c.Add Null
c.Add Array(1, 2)
Set found = c.Find("*")
Check "values without text are passed over", found.Count = 4
' None of them implements the item interface: FindItems asks none and finds none.
params(0) = 1
Set found = c.FindItems(params)
Check "FindItems without items", found.Count = 0 And params(0) = 1

' Script code inside Sort and Find reads the collection but cannot change it.
Dim member, expected
expected = Hex(ErrLocked) & " True;" & Hex(ErrLocked) & ";count 2 first True;"
For Each member In Array("Sort", "Find")
  Set c = CreateObject("Kestrow.CKestrow")
  c.Add "x"
  c.Add New Meddler
  log = ""
  If member = "Sort" Then
    c.Sort
  Else
    Set found = c.Find("*")
  End If
  Check member & ": changes inside raise error 10, reading works", Left(log, Len(expected)) = expected
  Check member & ": nothing changed", c.Count = 2
  c.Remove 1
  Check member & ": changes work again afterwards", c.Count = 1
Next

' The collection survives losing the script's reference inside its own Sort and Find.
Set c = CreateObject("Kestrow.CKestrow")
c.Add "x"
c.Add New Dropper
c.Sort
Check "Sort: the reference dropped inside", c Is Nothing
Set c = CreateObject("Kestrow.CKestrow")
c.Add New Dropper
c.Add "dx"
Set found = c.Find("d*")
Check "Find: the reference dropped inside", c Is Nothing And found.Count = 2

Finish
