CREATE TABLE IF NOT EXISTS STORE_AND_FORWARD (
	Id INTEGER PRIMARY KEY NOT NULL,
	DateCreated DATETIME NOT NULL,
	DateUpdated DATETIME,
	Status integer NOT NULL,
	Request VARCHAR (6000) NOT NULL,
	Response VARCHAR(6000),
	ParentId integer
);
CREATE TABLE IF NOT EXISTS STORE_AND_FORWARD_DETAIL (
	Id INTEGER REFERENCES STORE_AND_FORWARD (Id) UNIQUE,
	CardType varchar (50) NULL,
	TranCode varchar (50) NULL,
	Account varchar (50) NOT NULL,
	Expiration varchar (50) NULL,
	PurchaseAmount money NULL,
	GratuityAmount money NULL,
	CashBackAmount money NULL,
	AuthAmount money NULL,
	AuthCode varchar (50) NULL,
	Reference varchar (50) NULL,
	OperatorId varchar (50) NULL,
	InvoiceNo varchar (50) NULL
);
CREATE TABLE IF NOT EXISTS BATCH (
	Id INTEGER PRIMARY KEY NOT NULL,
	IsOpen tinyint NOT NULL DEFAULT 1,
	IsHeld tinyint NOT NULL DEFAULT 0,
	Is250 tinyint NOT NULL DEFAULT 0,
	BatchNo varchar (50) NULL,
	Sequence varchar (50) NULL,
	Status varchar (50) NULL DEFAULT 'A',
	TranCode varchar (50) NULL,
	CardType varchar (50) NULL,
	Account varchar (50) NULL,
	Expiration varchar (50) NULL,
	AccountSource varchar (50) NULL,
	TranAmount money NULL,
	PurchaseAmount money NULL,
	GratuityAmount money NULL,
	CashBackAmount money NULL,
	AuthAmount money NULL,
	TaxAmount money NULL,
	OperatorId varchar (50) NULL,
	AuthCode varchar (50) NULL,
	Reference varchar (50) NULL,
	CustomerCode varchar (50) NULL,
	Arrival varchar (50) NULL,
	Departure varchar (50) NULL,
	ZipCode varchar (50) NULL,
	Address varchar (50) NULL,
	Memo varchar (50) NULL,
	Response varchar (255) NULL,
	TransDateTime datetime NULL,
	PostDate datetime NULL,
	PostTime datetime NULL,
	NetDate varchar (50) NULL,
	NetTime varchar (50) NULL,
	ClientAddress varchar (50) NULL,
	FreeText varchar (50) NULL,
	CheckData varchar (50) NULL,
	SettleData varchar (50) NULL,
	AVSResult varchar (10) NULL,
	CVVResult varchar (10) NULL,
	PS2000Data varchar (250) NULL,
	TraceData varchar (50) NULL,
	InvoiceNo varchar (50) NULL,
	eAccount varchar (50) NOT NULL DEFAULT 'XXXX',
	eExpiration varchar (50) NULL
);
CREATE TABLE IF NOT EXISTS DECLINE (
	Id INTEGER PRIMARY KEY NOT NULL,
	IsSAF varchar (50) NOT NULL DEFAULT 'No',
	Status varchar (50) NULL,
	TranCode varchar (50) NULL,
	CardType varchar (50) NULL,
	Account varchar (50) NULL,
	AccountSource varchar (50) NULL,
	PurchaseAmount money NULL,
	GratuityAmount money NULL,
	CashBackAmount money NULL,
	OperatorId varchar (50) NULL,
	Reference varchar (50) NULL,
	InvoiceNo varchar (50) NULL,
	NetDate varchar (50) NULL,
	NetTime varchar (50) NULL,
	TextResponse varchar (200) NULL
);
CREATE INDEX IF NOT EXISTS idx_TransDateTime ON BATCH (TransDateTime);
CREATE INDEX IF NOT EXISTS idx_IsOpen ON BATCH (IsOpen);
CREATE TABLE IF NOT EXISTS VERSION (
	Id INTEGER PRIMARY KEY NOT NULL,
	Name VARCHAR (50),
	Release VARCHAR (20)
);
INSERT OR REPLACE INTO VERSION (Id,Name,Release ) VALUES (1,'DB_STAMP','2.00');
INSERT OR REPLACE INTO VERSION (Id,Name,Release ) VALUES (2,'Corvane QL/XML Version VT','4.00');
INSERT OR REPLACE INTO VERSION (Id,Name,Release ) VALUES (3,'CORVANE Administrator Version','4.00');
INSERT OR REPLACE INTO VERSION (Id,Name,Release ) VALUES (4,'TERMINAL DATABASE','4.00');
